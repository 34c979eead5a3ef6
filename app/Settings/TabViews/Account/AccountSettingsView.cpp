/*
 * Lays out the Account tab: a label for the account type stacked above a one-column device table.
 * It also supplies the delegate that paints each device row. The view only builds widgets; its
 * controller sets the table's model, fills the label and handles row activation. Every row is
 * drawn at the fixed kRowHeight, with the title, and the subtitle when there is one, centred
 * vertically as one block.
 */
#include "Settings/TabViews/Account/AccountSettingsView.h"

#include "Common/Controls/CustomTableHeaderCell.h"
#include "Common/Controls/FocusRing.h"
#include "Common/UI/Localization.h"
#include "Common/UI/StyleConstants.h"
#include "Common/UI/ThemeColors.h"
#include "Settings/TabViews/Account/DeviceListModel.h"
#include "Settings/TabViews/Account/DeviceTableAccessibility.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QTableView>
#include <QVBoxLayout>

void DeviceTableViewCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    painter->save();
    // The 16 px side insets match the header cell's text insets below, so row titles line up under
    // the header title.
    const QRect box = option.rect.adjusted(16, 0, -16, 0);
    const QString title = index.data(Qt::DisplayRole).toString();
    const QString subtitle = index.data(DeviceListModel::SubtitleRole).toString();
    const QFontMetrics titleMetrics(StyleConstants::textFont());
    const QFontMetrics subtitleMetrics(StyleConstants::smallFont());
    // The block is the title line plus, when there is a subtitle, a 4 px gap and the subtitle
    // line. For example, a 17 px title and a 14 px subtitle give 35 px.
    const int height =
        titleMetrics.height() + (subtitle.isEmpty() ? 0 : 4 + subtitleMetrics.height());
    // Centres the block vertically: a 35 px block in a 50 px row starts 7 px below the row's top,
    // using integer division.
    int top = box.top() + (box.height() - height) / 2;
    painter->setFont(StyleConstants::textFont());
    painter->setPen(option.palette.color(QPalette::Text));
    // Only the title is elided at the right edge; a subtitle wider than the box is clipped by its
    // rect.
    painter->drawText(QRect(box.left(), top, box.width(), titleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(title, Qt::ElideRight, box.width()));
    if (!subtitle.isEmpty()) {
        top += titleMetrics.height() + 4;
        painter->setFont(StyleConstants::smallFont());
        painter->setPen(themeSecondaryTextColor());
        painter->drawText(QRect(box.left(), top, box.width(), subtitleMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, subtitle);
    }
    // The row that Return opens, for keyboard users.
    if (option.state & QStyle::State_HasFocus)
        FocusRing::paint(*painter, option.rect, option.palette);
    // Restoring undoes the font and pen changes, so the next item paints from the view's own
    // painter state.
    painter->restore();
}

QSize DeviceTableViewCell::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    // The height is always kRowHeight whatever the content; only the width comes from the base
    // delegate.
    return {QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight};
}

AccountSettingsView::AccountSettingsView(QWidget* parent) : SettingsTabView(parent) {
    setObjectName(QStringLiteral("accountSettingsView"));
    QVBoxLayout* stack = makeMainStack();

    // Kept as a member so the controller can take the account label out of this layout and put it
    // back at the top.
    topView_ = new QVBoxLayout;
    topView_->setSpacing(8);
    accountTypeLabel_ =
        named(new QLabel, "accountTypeLabel", localizedString("preferences-account"));
    accountTypeLabel_->setTextFormat(Qt::RichText);  // made from our own styled text only
    topView_->addWidget(accountTypeLabel_);
    stack->addLayout(topView_);

    const QString header = localizedString(QStringLiteral("devices-table-header-title"));
    tableView_ = named(new RowListTableView, "devicesTable", header);
    auto* headerCell = new CustomTableHeaderCell(Qt::Horizontal, tableView_);
    headerCell->setTextInsets(QMargins(16, 0, 16, 0));
    headerCell->setFont(StyleConstants::headerFont());
    headerCell->setStretchLastSection(true);
    tableView_->setHorizontalHeader(headerCell);
    tableView_->verticalHeader()->hide();
    // A fixed section mode at kRowHeight keeps each row at the same height the delegate's sizeHint
    // reports.
    tableView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tableView_->verticalHeader()->setDefaultSectionSize(DeviceTableViewCell::kRowHeight);
    // With no selection, a row is marked only by the focus ring, and a row is acted on only
    // through activation.
    tableView_->setSelectionMode(QAbstractItemView::NoSelection);
    // The table takes focus by Tab only, not by a click.
    tableView_->setFocusPolicy(Qt::TabFocus);
    tableView_->setTabKeyNavigation(false);  // Tab leaves the table; the arrows move in it
    tableView_->setShowGrid(false);
    tableView_->setAlternatingRowColors(false);
    tableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tableView_->setItemDelegate(new DeviceTableViewCell(tableView_));
    offerRowsAsActivatableItems(*tableView_);
    // A stretch factor of 1 gives the table all the height the label row leaves free.
    stack->addWidget(tableView_, 1);
}
