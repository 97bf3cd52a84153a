#pragma once

#include <dlfcn.h>
#include <iostream>

namespace vantorel::hosting
{

/** A plug-in's windows live in the host's X connection, and JUCE leaves X errors to the host:
    Xlib's default handler ends the process on any error, even a harmless one such as a restack
    racing the window manager. Like every real host, ours logs X errors and carries on. The X
    library is loaded here and kept for the process's life, as JUCE loads it when the first
    window opens. */
inline void installHostXErrorHandler()
{
    struct XErrorFields
    {
        int type;
        void* display;
        unsigned long resourceId, serial;
        unsigned char errorCode, requestCode, minorCode;
    };

    using Handler = int (*) (void*, XErrorFields*);
    using SetHandler = Handler (*) (Handler);

    auto* x11 = dlopen ("libX11.so.6", RTLD_NOW | RTLD_NODELETE);

    if (x11 == nullptr)
        return;

    if (auto setHandler = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
        setHandler ([] (void*, XErrorFields* error) {
            std::cerr << "X error " << (int) error->errorCode << " for request " << (int) error->requestCode
                      << " ignored" << std::endl;
            return 0;
        });
}

} // namespace vantorel::hosting
