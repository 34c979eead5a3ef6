#include "Platform/ViewController.h"

ViewController::~ViewController() {
    // Child views belong to their own controllers, which may live on.
    for (const auto& child : children_)
        if (child->isViewLoaded()) child->view()->setParent(nullptr);
    delete view_.data();
}

QWidget* ViewController::view() {
    if (!view_) {
        view_ = loadView();
        viewDidLoad();
    }
    return view_;
}

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
    children_.push_back(std::move(child));
}

QWidget* ViewController::loadView() {
    return new QWidget;
}
