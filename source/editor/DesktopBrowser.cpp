#include "DesktopBrowser.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace desktopbrowser
{
Result open (const juce::File& file)
{
    // The address goes to the opener as an argument of its own, never through
    // a command line, so no character of a path can change what runs. The
    // short-lived shell leaves the opener in the background (owned by init,
    // so no zombie is left in the host) and reports whether one exists.
    const std::string url = juce::URL (file).toString (false).toStdString();
    const char* script = "command -v xdg-open >/dev/null 2>&1 || command -v x-www-browser >/dev/null 2>&1 || exit 127\n"
                         "( xdg-open \"$1\" || x-www-browser \"$1\" ) </dev/null >/dev/null 2>&1 &";
    const char* argv[] = { "/bin/sh", "-c", script, "revenant-manual", url.c_str(), nullptr };
    pid_t pid = 0;
    if (posix_spawn (&pid, "/bin/sh", nullptr, nullptr, const_cast<char**> (argv), environ) != 0)
        return Result::failed;
    int status = 0;
    if (waitpid (pid, &status, 0) != pid || ! WIFEXITED (status))
        return Result::failed;
    if (WEXITSTATUS (status) == 127)
        return Result::noBrowser;
    return WEXITSTATUS (status) == 0 ? Result::opened : Result::failed;
}
} // namespace desktopbrowser
