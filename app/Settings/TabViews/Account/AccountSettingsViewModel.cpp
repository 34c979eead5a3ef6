/*
 * Fetches the Account tab's data from the daemon bridge and moves each answer onto the main queue.
 * The devices and then the registration id are fetched in turn and stored together in the device
 * list model. The account type is turned into display text. The daemon status is watched so that
 * the list is fetched again at the start and end of a registration change.
 */
#include "Settings/TabViews/Account/AccountSettingsViewModel.h"

#include "Common/UI/Localization.h"
#include "Loxo/LoxoIPC.h"
#include "Platform/Dispatch.h"

#include <QPointer>

bool AccountTypeText::isPaid() const {
    // Paid means the whole text contains the localised "loxo-plus" title, which only the limited
    // and unlimited cases produce.
    return text().contains(localizedString(QStringLiteral("loxo-plus")));
}

AccountTypeText AccountTypeText::forType(LoxoAccountType type) {
    // The level key is localised and then upper-cased, so "limited" shows as its localised text in
    // capitals.
    const auto plus = [](const char* level) {
        return AccountTypeText{localizedString(QStringLiteral("loxo-plus")),
                               localizedString(QString::fromLatin1(level)).toUpper()};
    };
    switch (type) {
        case LOXO_ACCOUNT_TYPE_FREE:
            return {localizedString(QStringLiteral("loxo")), {}};
        case LOXO_ACCOUNT_TYPE_LIMITED:
            return plus("limited");
        case LOXO_ACCOUNT_TYPE_UNLIMITED:
            return plus("unlimited");
        default:
            // An unknown type gets an empty title and level, so text() is empty.
            return {};
    }
}

AccountSettingsViewModel::AccountSettingsViewModel(std::shared_ptr<LoxoIPC> bridge)
    : bridge_(std::move(bridge)), lastStatus_(bridge_->daemonStatus()) {
    bridge_->followDaemonStatus(this, [this](DaemonStatus status) { daemonStatusChanged(status); });
    refreshDevices();
}

void AccountSettingsViewModel::daemonStatusChanged(DaemonStatus status) {
    // Checking both the new and the previous status refetches when a registration change begins
    // and again when it ends.
    const bool registrationChanged =
        isRegistrationChanging(status) || isRegistrationChanging(lastStatus_);
    lastStatus_ = status;
    if (registrationChanged) refreshDevices();
}

void AccountSettingsViewModel::refreshDevices() {
    // The answers come on the client's thread; only the main queue looks at `self`.
    const QPointer<AccountSettingsViewModel> self(this);
    // The bridge is captured by shared_ptr so it stays alive for the nested call. The registration
    // id is asked for only once the devices have arrived.
    bridge_->getAccountDevices([self, bridge = bridge_](std::vector<LoxoDevice> devices) {
        bridge->getRegistrationId([self, devices = std::move(devices)](QString registration) {
            // Both answers are copied into the main-queue task, and `self` is checked only there,
            // on the main thread.
            DispatchQueue::main().async([self, devices, registration] {
                if (!self) return;
                self->devices_.setDevices(devices, registration);
                self->notifyUpdate();
            });
        });
    });
}

void AccountSettingsViewModel::accountTypeText(std::function<void(AccountTypeText)> completion) {
    // The text is built before the hop to the main queue. Nothing guards the completion's
    // lifetime, so the completion must check its own captures.
    bridge_->getAccountType([completion = std::move(completion)](LoxoAccountType type) {
        DispatchQueue::main().async(
            [completion, text = AccountTypeText::forType(type)] { completion(text); });
    });
}
