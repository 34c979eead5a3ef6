#pragma once

#include "Platform/ViewController.h"

#include <memory>

// A view controller that only shows the view it is given (the onboarding's pages).
class CustomViewController final : public ViewController {
  public:
    explicit CustomViewController(std::unique_ptr<QWidget> contentView);
    ~CustomViewController() override = default;

    QWidget* contentView() const { return contentView_; }

  protected:
    QWidget* loadView() override { return owned_.release(); }

  private:
    QWidget* contentView_;
    // Until the view is loaded the controller holds it here; then as its view.
    std::unique_ptr<QWidget> owned_;
};
