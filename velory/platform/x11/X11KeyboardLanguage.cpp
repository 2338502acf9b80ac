#include "velory/platform/x11/X11KeyboardLanguage.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XKBstr.h>

#include <memory>

namespace velory::app::x11 {
namespace {

struct KeyboardFree {
    void operator()(XkbDescPtr desc) const noexcept { XkbFreeKeyboard(desc, 0, True); }
};

}  // namespace

std::optional<QString> X11KeyboardLanguage::activeLayoutName() {
    if (display_ == nullptr) return std::nullopt;
    XkbStateRec state{};
    if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success) return std::nullopt;
    std::unique_ptr<XkbDescRec, KeyboardFree> desc(XkbAllocKeyboard());
    if (!desc) return std::nullopt;
    desc->device_spec = XkbUseCoreKbd;
    if (XkbGetNames(display_, XkbGroupNamesMask, desc.get()) != Success || desc->names == nullptr)
        return std::nullopt;
    const Atom atom = desc->names->groups[state.group & 3];
    if (atom == None) return std::nullopt;
    char* name = XGetAtomName(display_, atom);
    if (name == nullptr) return std::nullopt;
    QString result = QString::fromUtf8(name);
    XFree(name);
    if (result.isEmpty()) return std::nullopt;
    return result;
}

}  // namespace velory::app::x11
