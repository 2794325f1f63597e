// Layouts from keymap files the tests keep, so what they check does not
// move with the XKB data a distribution installs.
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "internal/keymap.h"
#include "w16/keytesting.h"

std::unique_ptr<w16::KeyLayout> w16test::LayoutFromKeymapFile(const std::string& path) {
    // A compiled keymap includes nothing; without the default include path
    // a file that still tried would fail here rather than quietly read the
    // installed data.
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> ctx(
        xkb_context_new(static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES |
                                                        XKB_CONTEXT_NO_ENVIRONMENT_NAMES)),
        &xkb_context_unref);
    if (!ctx) return nullptr;
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "re"), &std::fclose);
    if (!file) return nullptr;
    xkb_keymap* km = xkb_keymap_new_from_file(ctx.get(), file.get(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                              XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!km) return nullptr;
    // Built as a named layout is.
    auto layout = w16::KeyLayout::ForKernelKeyboard(km);
    xkb_keymap_unref(km);
    return layout;
}
