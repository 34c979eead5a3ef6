#pragma once

#include <QCheckBox>

#include <optional>

// A check box that remembers the state the user last gave it.
class SettingCheckBox : public QCheckBox {
    Q_OBJECT

  public:
    using QCheckBox::QCheckBox;

    // None until the user first switches the box.
    std::optional<bool> setting() const { return setting_; }

  public slots:
    // Stores whether `sender` is on; false when it is off or absent.
    void saveSetting(QAbstractButton* sender);

  private:
    std::optional<bool> setting_;
};
