/*
 * Connects the Account tab's view to its view model. The table shows the view model's device list
 * model directly, and activating a row emits deviceOptionsRequested with that device. Each
 * view-model update asks for the account type again, and each appearance of the tab starts a
 * device fetch. The account type arrives asynchronously, so its callback checks that the view
 * still exists before showing anything.
 */
#include "Settings/TabViews/Account/AccountSettingsViewController.h"

#include "Common/UI/StyleConstants.h"
#include "Common/UI/StyledText.h"

#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The title is set in the title font, and a non-empty level follows after one space in the text
// font, so "Loxo+" and its level show in two weights.
StyledText styledAccountType(const AccountTypeText& text) {
    StyledText styled(text.title, StyleConstants::titleFont(), std::nullopt, TextAlignment::natural,
                      StyleConstants::lineSpacing, 0);
    if (!text.level.isEmpty()) {
        styled.append(StyledText(QStringLiteral(" ")));
        styled.append(StyledText(text.level, StyleConstants::textFont(), std::nullopt,
                                 TextAlignment::natural, StyleConstants::lineSpacing, 0));
    }
    return styled;
}

}  // namespace

AccountSettingsViewController::AccountSettingsViewController(std::shared_ptr<LoxoIPC> bridge)
    : viewModel_(std::move(bridge)) {}

QWidget* AccountSettingsViewController::loadView() {
    mainView_ = new AccountSettingsView;
    return mainView_;
}

void AccountSettingsViewController::viewDidLoad() {
    QTableView& table = *mainView_->tableView();
    table.setModel(&viewModel_.devices());
    // Activation: a double click, or Return or Enter on the current row (and a screen
    // reader's press on a row).
    QObject::connect(&table, &QTableView::activated, mainView_,
                     [this](const QModelIndex& index) { openDeviceOptions(index.row()); });
    // onUpdate follows a replaced device list, and the model's reset has already refreshed the
    // table, so only the label needs asking again.
    connect(&viewModel_, &ViewModel::onUpdate, this, [this] {
        if (mainView_) requestAccountType();  // the table follows its model by itself
    });
    // isRefreshing always returns false, so every appearance of the tab starts a new fetch.
    connect(mainView_, &SettingsTabView::willAppear, this, [this] {
        if (!viewModel_.isRefreshing()) viewModel_.refreshDevices();
    });
    requestAccountType();
}

void AccountSettingsViewController::requestAccountType() {
    // The view is captured as a QPointer, so an answer that arrives after the view is destroyed is
    // dropped.
    QPointer<AccountSettingsView> view = mainView_;
    viewModel_.accountTypeText([this, view](AccountTypeText text) {
        if (view) showAccountType(text);
    });
}

void AccountSettingsViewController::showAccountType(const AccountTypeText& text) {
    QLabel* label = mainView_->accountTypeLabel();
    QVBoxLayout* top = mainView_->topView();
    if (text.isPaid()) {
        // After removeWidget the label is not in the layout, so indexOf is not 0, and the label is
        // put back above the table.
        if (top->indexOf(label) != 0) top->insertWidget(0, label);
        label->show();
        setStyledText(*label, styledAccountType(text));
        label->setAccessibleName(text.text());
    } else {
        // Hiding alone would still keep the label's place and spacing in the stack, so it is also
        // taken out of the layout.
        label->hide();
        top->removeWidget(label);
    }
}

void AccountSettingsViewController::openDeviceOptions(int row) {
    const auto& devices = viewModel_.devices().devices();
    // Guards against an index that no longer fits, for example one taken before a reset shrank the
    // list.
    if (row < 0 || std::size_t(row) >= devices.size()) return;
    emit deviceOptionsRequested(devices[std::size_t(row)]);
}
