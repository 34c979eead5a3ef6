#pragma once

#include "Platform/ViewController.h"

#include <QWidget>

// Holds the popover's content and paints the background behind it, and the popover's frame
// and arrow, in the theme's flat grey.
class PopoverContentViewController final : public ViewController {
  public:
    explicit PopoverContentViewController(std::shared_ptr<ViewController> contentViewController);

    const std::shared_ptr<ViewController>& contentViewController() const { return content_; }

    // The popover's background grey of the current theme.
    static QColor themeGrey();

  protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

  private:
    std::shared_ptr<ViewController> content_;
};

// The container's view. Reads the theme anew whenever it paints.
class PopoverContentView final : public QWidget {
    Q_OBJECT

  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent* event) override;
};
