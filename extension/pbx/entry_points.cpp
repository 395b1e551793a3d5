// The library's exported entry points: version, class catalogue and the two factories
// that make script-facing objects by class name.
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "capture.h"
#include "catalogue.h"
#include "font_enum.h"
#include "paint_surface.h"
#include "proxy.h"
#include "script_runtime/extension_object.h"
#include "send_mail.h"
#include "subclass.h"
#include "webbrowser.h"
#include "zaz_device.h"

namespace {

// None of the upper 16 bits set: names and text cross in the system code page.
constexpr std::uint32_t kExtensionVersion = 2560;

template <class Interface>
struct FactoryRow {
  const char* className;
  Interface* (*make)(rt::Session*, rt::ObjectHandle);
};

template <class T, class Interface>
Interface* Make(rt::Session* session, rt::ObjectHandle object) {
  if constexpr (std::is_constructible_v<T, rt::Session*, rt::ObjectHandle>) {
    return new (std::nothrow) T(session, object);
  } else if constexpr (std::is_constructible_v<T, rt::Session*>) {
    return new (std::nothrow) T(session);
  } else {
    return new (std::nothrow) T(object);
  }
}

constexpr FactoryRow<IPBX_VisualObject> kVisualClasses[] = {
    {"u_cst_paint", Make<CVisualExt3, IPBX_VisualObject>},
    {"u_cst_zaz", Make<MyZazDev, IPBX_VisualObject>},
};

constexpr FactoryRow<IPBX_NonVisualObject> kNonVisualClasses[] = {
    {"n_cst_proxy", Make<CVisualExt, IPBX_NonVisualObject>},
    {"n_pbni_subclass", Make<PBNISubclass, IPBX_NonVisualObject>},
    {"u_cst_capture", Make<capture, IPBX_NonVisualObject>},
    {"n_cst_webbrowser", Make<MyWebbrowser, IPBX_NonVisualObject>},
    {"fontenumerator", Make<CFontEnumerator, IPBX_NonVisualObject>},
    {"fontcallback", Make<CFontCallback, IPBX_NonVisualObject>},
    {"n_cst_sendmail", Make<CSendMail, IPBX_NonVisualObject>},
};

// Byte-exact, case-sensitive: the run-time passes the name as the catalogue spells it.
// An unknown name leaves *object untouched; a failed allocation writes null.
template <class Interface, std::size_t N>
void CreateByName(const FactoryRow<Interface> (&rows)[N], rt::Session* session,
                  rt::ObjectHandle scriptObject, const char* className, Interface** object) {
  if (!className || !object) return;
  for (const auto& row : rows) {
    if (std::strcmp(row.className, className) == 0) {
      *object = row.make(session, scriptObject);
      return;
    }
  }
}

}  // namespace

extern "C" {

__stdcall std::uint32_t PBX_GetVersion() { return kExtensionVersion; }

__stdcall const char* PBX_GetDescription() { return vornis::ClassCatalogue(); }

__stdcall std::int32_t PBX_CreateVisualObject(rt::Session* session, rt::ObjectHandle scriptObject,
                                              const char* className,
                                              IPBX_VisualObject** object) {
  CreateByName(kVisualClasses, session, scriptObject, className, object);
  return 0;
}

__stdcall std::int32_t PBX_CreateNonVisualObject(rt::Session* session,
                                                 rt::ObjectHandle scriptObject,
                                                 const char* className,
                                                 IPBX_NonVisualObject** object) {
  CreateByName(kNonVisualClasses, session, scriptObject, className, object);
  return 0;
}

}  // extern "C"
