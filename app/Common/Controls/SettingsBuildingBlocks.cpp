#include "Common/Controls/SettingsBuildingBlocks.h"

#include "Common/Controls/SettingCheckBox.h"
#include "Common/UI/StyleConstants.h"

#include <QBoxLayout>

QWidget* addSeparator(QBoxLayout& stack, qreal inset) {
    auto* separator = new QWidget;
    separator->setObjectName(QStringLiteral("separator"));
    separator->setFixedHeight(1);
    separator->setAutoFillBackground(true);
    auto* row = new QHBoxLayout;
    const int margin = qRound(inset);
    row->setContentsMargins(margin, 0, margin, 0);
    row->addWidget(separator);
    stack.addLayout(row);
    return separator;
}

SettingCheckBox* makeSettingCheckBox(const QString& title, QWidget* parent) {
    auto* box = new SettingCheckBox(title, parent);
    box->setFont(StyleConstants::textFont());
    box->setChecked(true);
    QObject::connect(box, &SettingCheckBox::clicked, box, [box] { box->saveSetting(box); });
    return box;
}
