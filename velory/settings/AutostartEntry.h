// AutostartEntry: launch at login on a freedesktop desktop, the autostart entry
// "autostart/velory.desktop" in the user's configuration folder ($XDG_CONFIG_HOME when it is
// an absolute path, else $HOME/.config). Writing it makes the session start the running
// binary at login; removing it stops that.
//
// The folder is found from the environment at each call. Blocking file work, any thread.
#pragma once

#include <QString>

#include <stdexcept>

namespace velory::app {

// A failure to write or remove the entry; the description names the file and the cause.
class AutostartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AutostartEntry {
public:
    static constexpr const char* kFileName = "velory.desktop";

    // The entry's path now.
    static QString path();

    // Writes the entry atomically (QSaveFile), its Exec line naming `executable`; makes the
    // folder when it is missing. Throws AutostartError.
    static void install(const QString& executable);
    // Removes the entry; none there is success. Throws AutostartError.
    static void remove();
    static bool exists();

    // The entry's text for `executable`.
    static QByteArray contents(const QString& executable);
    // `argument` as one argument of an Exec line: quoted when it holds a reserved
    // character, with '"', '`', '$' and '\' escaped, and '%' doubled.
    static QString quoteExecArgument(const QString& argument);
};

}  // namespace velory::app
