/*
 * Runs the device-options sheet. make pairs a controller with a view model for the device, and
 * presentDeviceOptions shows it over a presenter and dismisses it when the controller asks. Done
 * and Remove both disable the sheet's controls and start the spinner. They then either finish at
 * once or give the view model a completion to call later. finish restores the controls and then
 * shows an error alert or asks for dismissal. Completions hold only a weak reference, so a late
 * answer for a controller already destroyed is dropped.
 */
#include "Settings/TabViews/Account/DeviceOptions/DeviceOptionsViewController.h"

#include "Platform/Sheet.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>

namespace {

// The widget kinds counted as leaf controls by setEnabledRecursively; any other widget is treated
// as a container to search.
bool isControl(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QAbstractSlider*>(widget);
}

void setSpinning(QProgressBar& indicator, bool spinning) {
    indicator.setVisible(spinning);
    indicator.setRange(0, spinning ? 0 : 1);  // an empty range animates
}

}  // namespace

void presentDeviceOptions(ViewController& presenter, const LoxoDevice& device) {
    const auto sheet = DeviceOptionsViewController::make(device);
    // The presenter is the connection's context, so a dismissal request is ignored once the
    // presenter is destroyed.
    QObject::connect(sheet.get(), &DeviceOptionsViewController::dismissViewController, &presenter,
                     [](DeviceOptionsViewController* done) { Sheet::dismiss(*done); });
    Sheet::present(presenter.view(), sheet);
}

// Recursion stops at each control, so containers and labels keep their enabled state and the
// children of a control are not visited.
void setEnabledRecursively(QWidget* view, bool enabled) {
    for (QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (isControl(child))
            child->setEnabled(enabled);
        else
            setEnabledRecursively(child, enabled);
    }
}

std::shared_ptr<DeviceOptionsViewController> DeviceOptionsViewController::make(
    const LoxoDevice& device) {
    // The controller must be owned by a shared_ptr, because finishLater relies on weak_from_this.
    auto controller = std::make_shared<DeviceOptionsViewController>();
    auto viewModel = std::make_shared<DeviceOptionsViewModel>(device);
    // The controller is the connection's context, so view-model updates stop reaching it once it
    // is destroyed.
    QObject::connect(viewModel.get(), &ViewModel::onUpdate, controller.get(),
                     [sheet = controller.get()] { sheet->updateView(); });
    controller->setViewModel(std::move(viewModel));
    return controller;
}

QWidget* DeviceOptionsViewController::loadView() {
    mainView_ = new DeviceOptionsView;
    // The controller is both the delegate and the context, so button reports end when it is
    // destroyed.
    mainView_->setDelegate(this, this);
    // The sheet is titled with the device it is about.
    if (viewModel_) mainView_->setWindowTitle(viewModel_->currentNickname());
    return mainView_;
}

void DeviceOptionsViewController::viewDidLoad() {
    // textEdited fires only for the user's edits, so the setText in updateView does not loop back
    // into the view model.
    QObject::connect(mainView_->nicknameTextField(), &QLineEdit::textEdited, mainView_,
                     [this](const QString& text) { controlTextDidChange(text); });
    updateView();
}

void DeviceOptionsViewController::updateView() {
    if (mainView_ && viewModel_)
        mainView_->nicknameTextField()->setText(viewModel_->deviceNickname());
}

void DeviceOptionsViewController::controlTextDidChange(const QString& text) {
    if (viewModel_) viewModel_->setDeviceNickname(text);
}

void DeviceOptionsViewController::beginWork() {
    setEnabledRecursively(mainView_, false);
    setSpinning(*mainView_->loadingIndicator(), true);
}

DeviceOptionsViewModelProtocol::Completion DeviceOptionsViewController::finishLater() {
    // Only a weak reference is captured, so a sheet destroyed before the answer arrives is not
    // touched.
    return [weak = weak_from_this()](LogResult result) {
        if (const auto self = weak.lock()) self->finish(result);
    };
}

void DeviceOptionsViewController::didClickDone() {
    beginWork();
    // With no view model, or with the nickname unchanged, for example when Done is pressed without
    // typing, the sheet finishes as a success and no save is sent.
    if (!viewModel_ || viewModel_->deviceNickname() == viewModel_->currentNickname())
        finish(LogResult());
    else
        viewModel_->saveNickname(finishLater());
}

void DeviceOptionsViewController::didClickRemove() {
    beginWork();
    if (viewModel_)
        viewModel_->removeDevice(finishLater());
    else
        finish(LogResult());
}

void DeviceOptionsViewController::finish(const LogResult& result) {
    if (mainView_) {
        setEnabledRecursively(mainView_, true);
        setSpinning(*mainView_->loadingIndicator(), false);
    }
    // On failure the controls are already enabled again and the sheet stays open, so the user can
    // try again after the alert.
    if (!result) {
        displayError(result.error());
    } else {
        emit dismissViewController(this);
    }
}

void DeviceOptionsViewController::displayError(const LogError& error) {
    // The error is logged even when the view is gone and no alert can be shown.
    Log::error(error, std::nullopt);
    if (!mainView_) return;
    auto* alert = new QMessageBox(QMessageBox::Warning, QString(), error.description,
                                  QMessageBox::Ok, mainView_->window());
    alert->setObjectName(QStringLiteral("deviceOptionsError"));
    // Deleting on close frees the message box once it is dismissed, since nothing else keeps it.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setAttribute(Qt::WA_WindowPropagation);  // in the look of the sheet it is over
    // Window-modal blocks only the sheet's window, and open() returns at once instead of running a
    // nested loop.
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
}
