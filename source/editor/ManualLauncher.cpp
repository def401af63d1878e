/*
 * Finds the manual, hands it to the browser and reports the outcome. Each path returns a status
 * line, and the paths that fail also show a message, which includes the file's path when a manual
 * was found.
 */
#include "ManualLauncher.h"

juce::String ManualLauncher::launch (juce::Component* window)
{
    // A set tell function replaces the message box. The box is asynchronous, so launch returns
    // while it is still open.
    const auto say = [&] (const juce::String& title, const juce::String& message)
    {
        if (tell)
            tell (title, message);
        else
            juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                              .withIconType (juce::MessageBoxIconType::InfoIcon)
                                              .withTitle (title)
                                              .withMessage (message)
                                              .withButton ("OK")
                                              .withAssociatedComponent (window),
                nullptr);
    };

    // An empty locate function yields a default Location.
    const auto where = locate ? locate() : usermanual::Location();
    if (where.origin == usermanual::Origin::none)
    {
        say (usermanual::missingTitle(), usermanual::missingMessage());
        return "Manual not found: it is not installed, and this build has none";
    }
    const auto path = where.file.getFullPathName();
    switch (openInBrowser (where.file))
    {
        case desktopbrowser::Result::opened:
            return where.origin == usermanual::Origin::build ? "Opened this build's manual in your browser: " + path
                                                             : "Opened the manual in your browser";
        case desktopbrowser::Result::noBrowser:
            say ("No web browser found", "No program to open web pages is installed (xdg-open or x-www-browser).\n\nOpen the manual in any browser:\n" + path);
            return "No web browser found - the manual is " + path;
        case desktopbrowser::Result::failed:
            // Leaves the switch for the general failure message below, so the user still gets a
            // path to open by hand.
            break;
    }
    say ("Could not open the manual", "The browser could not be started.\n\nOpen the manual in any browser:\n" + path);
    return "Could not open a browser - the manual is " + path;
}
