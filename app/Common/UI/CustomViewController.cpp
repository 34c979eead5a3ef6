/*
 * Keeps a raw pointer so contentView() still answers after loadView() releases ownership.
 */
#include "Common/UI/CustomViewController.h"

#include <QWidget>

CustomViewController::CustomViewController(std::unique_ptr<QWidget> contentView)
    : contentView_(contentView.get()), owned_(std::move(contentView)) {}
