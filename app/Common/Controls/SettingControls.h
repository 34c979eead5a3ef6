#pragma once

#include <QComboBox>
#include <QRadioButton>

#include <optional>
#include <vector>

// Setting controls generic over the setting's value type. No screen uses them yet: they
// hold their setting and their choices, and their action stores nothing.

template <class Value>
class SettingRadioButton : public QRadioButton {
  public:
    using QRadioButton::QRadioButton;

    std::optional<Value> setting;

    void saveSetting(QAbstractButton*) {}
};

template <class Value>
class SettingsPopUpButton : public QComboBox {
  public:
    using QComboBox::QComboBox;

    std::optional<Value> setting;
    std::optional<std::vector<Value>> availableSettingOptions;

    void saveSetting(QComboBox*) {}
};
