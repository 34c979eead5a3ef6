#pragma once

#include "MainView/ViewModel.h"

#include <loxo/ipc_records.h>

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ServiceManager;

// The popover's colours by their role; the view turns them into the style's colours.
enum class StatusColor {
    text,  // the system's text colour
    blue,  // resolver modes
    red,   // tunnel modes
};

// The status title: the localised text of `key` in upper case, in the brand's bold face.
struct StatusTitle {
    QString key;
    QString text;
    StatusColor color = StatusColor::text;

    friend bool operator==(const StatusTitle&, const StatusTitle&) = default;
};

// A word of the status text set in the bold face, and in `color` when one is given,
// wherever its localised text occurs.
struct StatusHighlight {
    QString key;
    QString text;
    std::optional<StatusColor> color;

    friend bool operator==(const StatusHighlight&, const StatusHighlight&) = default;
};

// The status text: the localised text of `key` ("" for none) in the brand's book face and
// the text colour, with its highlights applied in order.
struct StatusText {
    QString key;
    QString text;
    std::vector<StatusHighlight> highlights;

    friend bool operator==(const StatusText&, const StatusText&) = default;
};

// The model's delegate. Nothing in this application implements, sets or calls one; the
// type stays for the model's `delegate_`.
class MainViewModelDelegate {
  public:
    virtual ~MainViewModelDelegate() = default;
};

// What the popover's main view asks of its view model.
class MainViewModelProtocol : public ViewModel {
  public:
    // The centre button's state. The button has no behaviour in this application: the
    // state stays `unpause` and nothing reads it.
    enum class CenterButtonState : std::uint8_t { unpause = 0, resetAll = 1 };

    virtual const std::shared_ptr<ServiceManager>& serviceManager() const = 0;
    virtual void toggleConnection(bool isOn) = 0;
    // The logo's image name; the completion may run on the daemon client's thread.
    virtual void logoImage(std::function<void(QString)> completion) = 0;
    virtual StatusTitle statusTitle() = 0;
    virtual StatusText statusText() = 0;
    // The main switch: the cached "always on" setting (asked for first when none is cached;
    // this may wait up to 2.0 s), off when none came.
    virtual bool isMainSwitchOn() = 0;
    virtual StatusColor switchTint() = 0;
};

// Turns the daemon's state and operating mode, as the bridge has them cached, into the
// popover's texts, colours and logo, and carries the main switch to the service manager.
// Main thread only.
class MainViewModel final : public MainViewModelProtocol {
  public:
    explicit MainViewModel(std::shared_ptr<ServiceManager> serviceManager);

    const std::shared_ptr<ServiceManager>& serviceManager() const override {
        return serviceManager_;
    }
    CenterButtonState centerButtonState() const { return centerButtonState_; }

    void toggleConnection(bool isOn) override;
    void logoImage(std::function<void(QString)> completion) override;
    StatusTitle statusTitle() override;
    StatusText statusText() override;
    bool isMainSwitchOn() override;
    StatusColor switchTint() override;

    // The tables behind the operations above.
    static StatusTitle statusTitle(DaemonStatus status, OperationMode mode);
    static StatusText statusText(DaemonStatus status, OperationMode mode);
    // "tessaly-logo" in the resolver modes; in the tunnel modes "loxo-plus-logo" for the
    // limited and unlimited accounts and "loxo-logo" for any other.
    static QString logoImageName(OperationMode mode, LoxoAccountType accountType);
    static StatusColor tint(OperationMode mode);

  private:
    std::shared_ptr<ServiceManager> serviceManager_;
    CenterButtonState centerButtonState_ = CenterButtonState::unpause;
    // The delegate and the logo-update callable: nothing sets, calls or reads them in this
    // application.
    std::weak_ptr<MainViewModelDelegate> delegate_;
    std::function<void(bool, bool)> onLogoViewUpdate_ = [](bool, bool) {};
};
