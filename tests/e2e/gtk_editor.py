#!/usr/bin/python3
# A GTK 3 editor for the end-to-end test: one text view, whose whole text
# is written to OUT (as UTF-8) after every change, through a new file
# renamed into place so that a reader never sees half of it.
#
#   gtk_editor.py TITLE OUT
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

title, out = sys.argv[1], sys.argv[2]


def save(buf):
    text = buf.get_text(buf.get_start_iter(), buf.get_end_iter(), True)
    with open(out + ".new", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(out + ".new", out)


win = Gtk.Window(title=title)
win.set_default_size(600, 400)
view = Gtk.TextView()
view.get_buffer().connect("changed", save)
scroll = Gtk.ScrolledWindow()
scroll.add(view)
win.add(scroll)
win.connect("destroy", Gtk.main_quit)
save(view.get_buffer())
win.show_all()
view.grab_focus()
Gtk.main()
