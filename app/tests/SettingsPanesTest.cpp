// The Connection and DNS-logs panes, built as the settings window would build them, under
// the offscreen platform: their tables stay empty and their controls reach nothing.

#include "Common/Controls/PlusMinusButton.h"
#include "Common/Controls/SettingCheckBox.h"
#include "Common/UI/Localization.h"
#include "Settings/TabViews/ConnectionSettings/ConnectionSettingsViewController.h"
#include "Settings/TabViews/DNSLogs/DNSLogsViewController.h"
#include "Settings/TabViews/TableColumns.h"

#include <QHeaderView>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// One expected column. `identifier` and `titleKey` are compared through the header roles, and a
// null `sortKey` also means no initial sort order.
struct ColumnCase {
    const char* identifier;
    const char* titleKey;
    const char* sortKey;  // null: the column does not sort
};

// Checks the table's columns, in order, against `expected`, and that it has no rows.
void expectEmptyTableWithColumns(const QTableView& table, std::span<const ColumnCase> expected) {
    const QAbstractItemModel& model = *table.model();
    EXPECT_EQ(model.rowCount(), 0);
    ASSERT_EQ(model.columnCount(), int(expected.size()));
    for (int section = 0; section < int(expected.size()); ++section) {
        const ColumnCase& column = expected[std::size_t(section)];
        SCOPED_TRACE(column.identifier);
        // The identifier role must match exactly. The shown title is the localized text for
        // `titleKey`.
        EXPECT_EQ(model.headerData(section, Qt::Horizontal, kColumnIdentifierRole).toString(),
                  QLatin1String(column.identifier));
        EXPECT_EQ(model.headerData(section, Qt::Horizontal, Qt::DisplayRole).toString(),
                  localizedString(QLatin1String(column.titleKey)));
        // A column that does not sort has an empty sort key and no initial sort order at all (an
        // invalid QVariant), not a default order.
        EXPECT_EQ(model.headerData(section, Qt::Horizontal, kColumnSortKeyRole).toString(),
                  column.sortKey ? QLatin1String(column.sortKey) : QLatin1String());
        const QVariant order = model.headerData(section, Qt::Horizontal, Qt::InitialSortOrderRole);
        EXPECT_EQ(order, column.sortKey ? QVariant(int(Qt::AscendingOrder)) : QVariant());
    }
    // Every table checked here must share this look: alternating rows, single selection, fixed
    // column order and no horizontal scroll bar.
    EXPECT_TRUE(table.alternatingRowColors());
    EXPECT_EQ(table.selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_FALSE(table.horizontalHeader()->sectionsMovable());
    EXPECT_EQ(table.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST(ConnectionSettingsTest, TrustedNetworksTableIsEmptyWithItsTwoColumns) {
    ConnectionSettingsViewController controller;
    // The view is sized and shown so that the layout, and with it the section widths and view
    // heights, is in effect before being checked.
    controller.view()->resize(670, 460);
    controller.view()->show();
    TrustedNetworksView& networks = *controller.mainView()->trustedNetworksView();
    const ColumnCase columns[] = {{"networkNameColumn", "network-name", nullptr},
                                  {"networkKindColumn", "network-kind", nullptr}};
    expectEmptyTableWithColumns(*networks.tableView(), columns);
    EXPECT_EQ(networks.height(), TrustedNetworksView::kHeight);

    // The name column keeps its minimum width.
    QHeaderView& header = *networks.tableView()->horizontalHeader();
    // A request for 50 px ends at TrustedNetworksView::kNameColumnMinimumWidth, so smaller
    // requests for the name section are clamped.
    header.resizeSection(0, 50);
    EXPECT_EQ(header.sectionSize(0), TrustedNetworksView::kNameColumnMinimumWidth);

    // The main view holds exactly one separator, one pixel high.
    ASSERT_EQ(controller.mainView()->separators().size(), 1u);
    EXPECT_EQ(controller.mainView()->separators().front()->height(), 1);
}

TEST(ConnectionSettingsTest, PlusOnlyPrintsAndMinusStartsDisabled) {
    ConnectionSettingsViewController controller;
    controller.view()->show();
    TrustedNetworksView& networks = *controller.mainView()->trustedNetworksView();
    PlusMinusButton& plusMinus = *networks.plusMinusButton();
    // Segment 0 is plus and segment 1 is minus. With no rows there is nothing to remove, so minus
    // starts disabled.
    EXPECT_FALSE(plusMinus.minusEnabled());
    EXPECT_FALSE(plusMinus.segment(1)->isEnabled());

    // Standard output is captured: only the plus click may print, the disabled minus click prints
    // nothing, and neither adds a row.
    testing::internal::CaptureStdout();
    QTest::mouseClick(plusMinus.segment(0), Qt::LeftButton);
    QTest::mouseClick(plusMinus.segment(1), Qt::LeftButton);  // disabled: nothing
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Plus button clicked\n");
    EXPECT_EQ(networks.tableView()->model()->rowCount(), 0);
}

TEST(DNSLogsTest, TableIsEmptyWithAColumnPerCaseSortingAscendingByItsIdentifier) {
    DNSLogsViewController controller;
    controller.view()->show();
    // Each column sorts by its own identifier. The loop below also requires kDNSLogsTableColumns
    // to list the same identifiers in the same order.
    const ColumnCase columns[] = {{"time", "time", "time"},
                                  {"questions", "dns-questions", "questions"},
                                  {"answers", "dns-answers", "answers"},
                                  {"dnsProtocol", "dns-protocol", "dnsProtocol"},
                                  {"resolvingTime", "resolving-time", "resolvingTime"}};
    QTableView& table = *controller.mainView()->tableView();
    expectEmptyTableWithColumns(table, columns);
    for (std::size_t i = 0; i < kDNSLogsTableColumns.size(); ++i)
        EXPECT_EQ(rawValue(kDNSLogsTableColumns[i]), QLatin1String(columns[i].identifier));
    // The first section can be resized by the user.
    EXPECT_EQ(table.horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);

    // A click on a header sorts ascending first; there is still nothing to show.
    QHeaderView& header = *table.horizontalHeader();
    // The click lands 5 px inside section 2, halfway down the header. It must set the sort
    // indicator there in ascending order, matching the initial sort order the columns report.
    QTest::mouseClick(header.viewport(), Qt::LeftButton, {},
                      QPoint(header.sectionViewportPosition(2) + 5, header.height() / 2));
    EXPECT_EQ(header.sortIndicatorSection(), 2);
    EXPECT_EQ(header.sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(table.model()->rowCount(), 0);
}

TEST(DNSLogsTest, LogQueriesBoxStartsOnAndOnlyRemembersItsState) {
    DNSLogsViewController controller;
    controller.view()->show();
    SettingCheckBox& box = *controller.mainView()->logQueriesCheckBox();
    EXPECT_EQ(box.text(), localizedString(QStringLiteral("log-dns-queries")));
    EXPECT_TRUE(box.isChecked());
    // The box shows checked while no setting is stored yet. After a click the stored value is
    // false, and the table still gets no rows.
    EXPECT_FALSE(box.setting().has_value());

    box.click();
    EXPECT_EQ(box.setting(), std::optional<bool>(false));
    EXPECT_EQ(controller.mainView()->tableView()->model()->rowCount(), 0);
}

}  // namespace
