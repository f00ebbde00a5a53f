// tolvane-tray [--socket PATH] [--config FILE]: the face of tolvaned in a
// graphical session, started from /etc/xdg/autostart.
#include "TrayApp.h"

#include "UniqueFd.h"

#include <QApplication>
#include <QCommandLineParser>

#include <fcntl.h>
#include <sys/file.h>

#include <cstdlib>
#include <string>

namespace {

// One tray per session: a second one would show a second countdown. Held by
// a lock on a file in the session's runtime folder until the process ends.
bool FirstInSession(tolvane::UniqueFd& lock)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0')
        return true; // no session folder: nothing to share a lock through
    const std::string path = std::string(runtime) + "/tolvane-tray.lock";
    lock.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    return !lock || ::flock(lock.Get(), LOCK_EX | LOCK_NB) == 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tolvane-tray"));
    QApplication::setApplicationVersion(QStringLiteral(TOLVANE_VERSION));
    // The windows come and go; the tray stays until 退出.
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption socket(QStringLiteral("socket"), QStringLiteral("tolvaned's tray socket"),
                                    QStringLiteral("PATH"), QStringLiteral("/run/tolvane/tray.sock"));
    const QCommandLineOption config(QStringLiteral("config"), QStringLiteral("the settings file, read only"),
                                    QStringLiteral("FILE"), QStringLiteral("/etc/tolvane/Config.ini"));
    parser.addOption(socket);
    parser.addOption(config);
    parser.process(app);

    tolvane::UniqueFd lock;
    if (!FirstInSession(lock)) {
        std::fprintf(stderr, "tolvane-tray: already running in this session\n");
        return 0;
    }

    tolvane::TrayApp tray(parser.value(socket), parser.value(config));
    tray.Start();
    return app.exec();
}
