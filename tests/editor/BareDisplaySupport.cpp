#include <cstdlib>
#include <dlfcn.h>
#include <initializer_list>

// A bare virtual X server has no window manager, so atoms such as WM_PROTOCOLS
// do not exist; the framework then sets a property named by atom 0 when a window
// first appears and the X library ends the process. Interning them before main()
// gives the tests what any desktop has. The connection stays open for the whole
// run: a virtual server resets, forgetting its atoms, when its last client leaves.
namespace
{
struct InternWindowManagerAtoms
{
    InternWindowManagerAtoms()
    {
        const char* display = std::getenv ("DISPLAY");
        if (display == nullptr || *display == 0)
            return;
        void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (x11 == nullptr)
            return;
        using Open = void* (*) (const char*);
        using Intern = unsigned long (*) (void*, const char*, int);
        auto open = reinterpret_cast<Open> (dlsym (x11, "XOpenDisplay"));
        auto intern = reinterpret_cast<Intern> (dlsym (x11, "XInternAtom"));
        if (open != nullptr && intern != nullptr)
            if (void* d = open (display))
                for (const char* name : { "WM_STATE", "WM_CHANGE_STATE", "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING" })
                    intern (d, name, 0);
    }
} internWindowManagerAtoms;
} // namespace
