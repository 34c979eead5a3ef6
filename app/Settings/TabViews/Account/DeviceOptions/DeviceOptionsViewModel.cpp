/*
 * The device-options operations are stubs here: saving and removing each post a call of the
 * completion to the main queue and finish with unavailableError(). A null completion is skipped.
 */
#include "Settings/TabViews/Account/DeviceOptions/DeviceOptionsViewModel.h"

#include "Common/UI/Localization.h"
#include "Platform/Dispatch.h"

// The members must stay declared in this order. deviceNickname_ reads `device` before device_
// moves from it, and currentNickname_ copies deviceNickname_ only after that is set.
DeviceOptionsViewModel::DeviceOptionsViewModel(LoxoDevice device)
    : deviceNickname_(device.name.value_or(device.type)),
      device_(std::move(device)),
      currentNickname_(deviceNickname_) {}

// The error carries code 0 and names this class as its domain.
LogError DeviceOptionsViewModel::unavailableError() {
    return LogError{localizedString(QStringLiteral("device-options-unavailable")),
                    0,
                    QStringLiteral("DeviceOptionsViewModel"),
                    {}};
}

void DeviceOptionsViewModel::saveNickname(Completion completion) {
    DispatchQueue::main().async([completion = std::move(completion)] {
        if (completion) completion(tarn::Unexpected(unavailableError()));
    });
}

void DeviceOptionsViewModel::removeDevice(Completion completion) {
    DispatchQueue::main().async([completion = std::move(completion)] {
        if (completion) completion(tarn::Unexpected(unavailableError()));
    });
}
