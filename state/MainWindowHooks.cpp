#include "state/MainWindowHooks.h"

#include <utility>

namespace {
const void* Owner = nullptr;
MainWindowHooks Hooks;
}  // namespace

void InstallMainWindowHooks(const void* owner, MainWindowHooks hooks) {
    Owner = owner;
    Hooks = std::move(hooks);
}

void UninstallMainWindowHooks(const void* owner) {
    if (owner == Owner) {
        Owner = nullptr;
        Hooks = MainWindowHooks{};
    }
}

void SetMainWindowBusy(bool busy) {
    if (Hooks.setBusy) {
        Hooks.setBusy(busy);
    }
}

void ShowMainElapsed(const QByteArray& elapsedText) {
    if (Hooks.showElapsed) {
        Hooks.showElapsed(elapsedText);
    }
}
