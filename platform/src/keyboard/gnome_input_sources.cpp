#include "keyboard/gnome_input_sources.h"

#include <gio/gio.h>

#include <cstdlib>
#include <cstring>

namespace w16 {
namespace {

constexpr const char* kSchema = "org.gnome.desktop.input-sources";
// GNOME's keymaps hold this many of the user's layouts each.
constexpr int kLayoutsPerKeymap = 4;

bool GnomeSession() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    return desktop && std::strstr(desktop, "GNOME");
}

std::vector<InputSource> Read(GSettings* settings, const char* key) {
    std::vector<InputSource> out;
    GVariant* v = g_settings_get_value(settings, key);
    if (!v) return out;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE("a(ss)"))) {
        GVariantIter it;
        const char *type = nullptr, *id = nullptr;
        g_variant_iter_init(&it, v);
        while (g_variant_iter_next(&it, "(&s&s)", &type, &id)) out.emplace_back(type, id);
    }
    g_variant_unref(v);
    return out;
}

// Made once: the settings are read again at each look, which costs a
// lookup in dconf's file and no round trip.
GSettings* Settings() {
    static GSettings* settings = [] () -> GSettings* {
        if (!GnomeSession()) return nullptr;
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, kSchema, TRUE) : nullptr;
        if (!schema) return nullptr;
        bool hasMru = g_settings_schema_has_key(schema, "mru-sources");
        g_settings_schema_unref(schema);
        return hasMru ? g_settings_new(kSchema) : nullptr;
    }();
    return settings;
}

}  // namespace

int GnomeGroupOf(const std::vector<InputSource>& sources, const std::vector<InputSource>& mru) {
    if (sources.empty()) return -1;
    // Before the user switched for the first time the list of the most
    // recent is empty, and the first source is the one in use.
    const InputSource& current = mru.empty() ? sources.front() : mru.front();
    for (size_t i = 0; i < sources.size(); ++i)
        if (sources[i] == current) return static_cast<int>(i % kLayoutsPerKeymap);
    return -1;
}

int GnomeLayoutGroup() {
    GSettings* settings = Settings();
    if (!settings) return -1;
    return GnomeGroupOf(Read(settings, "sources"), Read(settings, "mru-sources"));
}

}  // namespace w16
