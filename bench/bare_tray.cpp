// The least a Qt tray program with a popup does: a tray icon and a frameless tool window of
// the popover's size with a line of text, shown at start. With --report-first-popover it
// prints, like vantorel-tessaly, one line when the popup is shown, with its resident memory.
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <cstdio>
#include <fstream>

namespace {

unsigned long long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    unsigned long long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
}

class Popup final : public QWidget {
  public:
    explicit Popup(bool report)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), report_(report) {
        setFixedSize(275, 325);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Protected")), 0, Qt::AlignCenter);
    }

  protected:
    void showEvent(QShowEvent*) override {
        if (!report_) return;
        std::printf("first popover shown rss=%llu\n", residentBytes());
        std::fflush(stdout);
        report_ = false;
    }

  private:
    bool report_;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const bool report = app.arguments().contains(QStringLiteral("--report-first-popover"));

    QPixmap image(16, 16);
    image.fill(Qt::transparent);
    QPainter(&image).fillRect(3, 3, 10, 10, Qt::black);
    QSystemTrayIcon tray{QIcon(image)};
    if (QSystemTrayIcon::isSystemTrayAvailable()) tray.show();

    Popup popup(report);
    QObject::connect(&tray, &QSystemTrayIcon::activated, &popup, &QWidget::show);
    popup.show();
    return QApplication::exec();
}
