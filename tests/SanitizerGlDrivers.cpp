// Under AddressSanitizer only: the GL drivers (Mesa's "*_dri.so") stay loaded when the
// GL library closes them. A driver keeps some allocations reachable only from its own
// data; once it is unloaded, LeakSanitizer reports them as leaks from an unknown module
// it can neither name nor match against tests/lsan.supp. Every other library closes as
// usual.
#if defined(__SANITIZE_ADDRESS__)

#include <dlfcn.h>
#include <link.h>

#include <cstring>

extern "C" int dlclose(void* handle)
{
    using Close = int (*)(void*);
    static const Close next = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"));
    link_map* module = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &module) == 0 && module != nullptr && module->l_name != nullptr &&
        std::strstr(module->l_name, "_dri.so") != nullptr)
        return 0;
    return next != nullptr ? next(handle) : -1;
}

#endif
