// Which group of GNOME's keymap the input source in use is, from the
// settings' two lists.
#include <gtest/gtest.h>

#include "keyboard/gnome_input_sources.h"

using w16::GnomeGroupOf;
using w16::InputSource;

TEST(GnomeInputSources, TheSourceInUseIsTheFirstOfTheMostRecentFourToAKeymap) {
    const InputSource us{"xkb", "us"}, de{"xkb", "de"}, fr{"xkb", "fr"}, ch{"xkb", "ch"}, ru{"xkb", "ru"},
        anthy{"ibus", "anthy"};
    struct Case {
        std::vector<InputSource> sources, mru;
        int group;
    } cases[] = {
        {{us, de}, {}, 0},                  // never switched: the first
        {{us, de}, {de, us}, 1},
        {{us, de, fr}, {fr, us, de}, 2},
        {{us, anthy, de}, {de, us}, 2},     // an input method takes a place too
        {{us, de, fr, ch, ru}, {ru}, 0},    // the fifth starts a keymap of its own
        {{us, de}, {ru, de}, -1},           // a source no longer among them
        {{}, {de}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(GnomeGroupOf(c.sources, c.mru), c.group) << c.mru.size();
}
