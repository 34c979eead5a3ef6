/*
 * Builds the Connection pane as a top-aligned column. The trusted-networks section sits between
 * two empty layouts, with a separator below it. The separators are kept in separators_ so
 * updateLayer() can give them the palette's Mid colour at construction and again on each palette
 * or style change. Inside the section, two header signal handlers keep the network-name column at
 * least kNameColumnMinimumWidth wide.
 */
#include "Settings/TabViews/ConnectionSettings/ConnectionSettingsView.h"

#include "Common/Controls/PlusMinusButton.h"
#include "Common/Controls/SettingsBuildingBlocks.h"
#include "Common/UI/Localization.h"
#include "Common/UI/StyleConstants.h"
#include "Settings/TabViews/SettingsPane.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

QVBoxLayout* makeEmptyStack() {
    auto* stack = new QVBoxLayout;
    stack->setSpacing(int(StyleConstants::smallSpacing));
    stack->setAlignment(Qt::AlignLeading);
    return stack;
}

}  // namespace

ConnectionSettingsView::ConnectionSettingsView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("connectionSettingsView"));
    QVBoxLayout* stack = makePaneStack(*this, int(StyleConstants::smallSpacing));

    stack->addLayout(makeEmptyStack());
    trustedNetworksView_ = new TrustedNetworksView;
    // The model belongs to viewModel_, a member of this view.
    trustedNetworksView_->tableView()->setModel(&viewModel_.trustedNetworksTableViewDataSource());
    stack->addWidget(trustedNetworksView_);
    // Kept so updateLayer() can recolour it later.
    separators_.push_back(addSeparator(*stack, 0));
    stack->addLayout(makeEmptyStack());
    stack->addStretch(1);  // the content keeps to the top; the bottom margin is a minimum
    // The first colouring happens here. changeEvent() repeats it when the palette or style
    // changes.
    updateLayer();
}

void ConnectionSettingsView::updateLayer() {
    const QColor grid = palette().color(QPalette::Mid);
    for (QWidget* separator : separators_) {
        QPalette colours = separator->palette();
        colours.setColor(QPalette::Window, grid);
        separator->setPalette(colours);
    }
}

void ConnectionSettingsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        updateLayer();
}

TrustedNetworksView::TrustedNetworksView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("trustedNetworksView"));
    // The height is fixed at 160. The table, with stretch 1, takes whatever the header and the
    // plus/minus control leave.
    setFixedHeight(kHeight);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(int(StyleConstants::smallSpacing));

    auto* header = new QLabel(localizedString(QStringLiteral("trusted-networks-header")));
    header->setObjectName(QStringLiteral("trustedNetworksHeader"));
    header->setTextFormat(Qt::PlainText);
    header->setFont(StyleConstants::textFont());
    stack->addWidget(header, 0, Qt::AlignLeading);

    tableView_ = makeSettingsTableView(QStringLiteral("trustedNetworksTable"),
                                       localizedString(QStringLiteral("trusted-networks-header")));
    // The network name column is never narrower than its minimum.
    QHeaderView* columns = tableView_->horizontalHeader();
    // If column 0 is narrowed below 200 (dragged to 150, say), it is set back to 200. That resize
    // emits sectionResized again with width 200, which passes the check, so there is no loop.
    connect(columns, &QHeaderView::sectionResized, columns, [columns](int section, int, int width) {
        if (section == 0 && width < kNameColumnMinimumWidth)
            columns->resizeSection(0, kNameColumnMinimumWidth);
    });
    // Covers columns that appear once a model is set, which here happens after this constructor
    // returns. A count of 0 means the columns were removed, so nothing is resized.
    connect(columns, &QHeaderView::sectionCountChanged, columns, [columns](int, int count) {
        if (count > 0 && columns->sectionSize(0) < kNameColumnMinimumWidth)
            columns->resizeSection(0, kNameColumnMinimumWidth);
    });
    stack->addWidget(tableView_, 1);

    plusMinusButton_ = new PlusMinusButton;
    plusMinusButton_->setObjectName(QStringLiteral("trustedNetworksPlusMinus"));
    // The minus starts disabled, as the table starts with no rows.
    plusMinusButton_->setMinusEnabled(false);
    stack->addWidget(plusMinusButton_, 0, Qt::AlignLeading);
}
