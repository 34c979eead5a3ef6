#include "Platform/Sheet.h"

#include "Platform/ViewController.h"

#include <QDialog>
#include <QVBoxLayout>

namespace {

// The dialog that holds a sheet. It owns the controller; the controller owns its view, so
// the view leaves the dialog before the dialog goes.
class SheetWindow final : public QDialog {
  public:
    SheetWindow(QWidget* parent, std::shared_ptr<ViewController> controller)
        : QDialog(parent, Qt::Sheet), controller_(std::move(controller)) {
        setObjectName(QStringLiteral("sheet"));
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowModality(Qt::WindowModal);
        // In the look of the window it is shown over, now and when the look changes.
        setAttribute(Qt::WA_WindowPropagation);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->addWidget(controller_->view());
        // The view's title names the sheet, for the window manager and screen readers.
        setWindowTitle(controller_->view()->windowTitle());
    }
    ~SheetWindow() override { controller_->view()->setParent(nullptr); }

  private:
    std::shared_ptr<ViewController> controller_;
};

SheetWindow* sheetOf(ViewController& controller) {
    if (!controller.isViewLoaded()) return nullptr;
    return dynamic_cast<SheetWindow*>(controller.view()->parentWidget());
}

}  // namespace

void Sheet::present(QWidget* over, std::shared_ptr<ViewController> controller) {
    auto* window = new SheetWindow(over ? over->window() : nullptr, std::move(controller));
    window->open();
}

void Sheet::dismiss(ViewController& controller) {
    if (SheetWindow* window = sheetOf(controller)) window->close();
}

bool Sheet::isPresented(ViewController& controller) {
    const SheetWindow* window = sheetOf(controller);
    return window && window->isVisible();
}
