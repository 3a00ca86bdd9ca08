#pragma once

namespace quarnel {

class MainWindow;

// What the window remembers from one start to the next, in the desktop's settings
// ($XDG_CONFIG_HOME/quarnel/quarnel.conf, ~/.config/quarnel/ by default): the folder, the
// ticked boxes, the UFT-8 box, the boxes and texts beyond the form, and the window's size and
// place.

// The remembered size and place, before the window is shown; a place whose title bar would
// not show on any screen gives way to the centre of the primary one.
void restoreWindowPlace(MainWindow& window);

// The remembered folder and boxes, once the window has been created; nothing remembered
// leaves the form as it is. Where the settings could not be saved (see saveWindowSettings),
// statusEdit says so.
void restoreFormChoices(MainWindow& window);

// Writes what is remembered into the settings folder itself, crash-safe, and never through a
// link: a settings file or folder that is a link, or a folder that is not the user's own, is
// left as it is, and statusEdit (and the standard error) says the settings were not saved.
void saveWindowSettings(const MainWindow& window);

} // namespace quarnel
