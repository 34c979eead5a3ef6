#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>

#include <initializer_list>
#include <utility>

// The connections from a view's signals to its delegate. Every view's setDelegate() sets
// them anew: the earlier ones end first, so a view has at most one delegate at a time.
class DelegateConnections {
  public:
    DelegateConnections() = default;
    DelegateConnections(const DelegateConnections&) = delete;
    DelegateConnections& operator=(const DelegateConnections&) = delete;
    ~DelegateConnections() { clear(); }

    void replace(QList<QMetaObject::Connection> connections) {
        clear();
        connections_ = std::move(connections);
    }
    // Replaces the connections with one per pair: the view's signal (without arguments)
    // calls the delegate's function while `context` lives. None without a delegate.
    template <class View, class Delegate>
    void forward(View* view, Delegate* delegate, const QObject* context,
                 std::initializer_list<std::pair<void (View::*)(), void (Delegate::*)()>> pairs) {
        clear();
        if (!delegate || !context) return;
        for (const auto& [signal, function] : pairs)
            connections_ << QObject::connect(view, signal, context,
                                             [delegate, function] { (delegate->*function)(); });
    }
    void clear() {
        for (const QMetaObject::Connection& connection : std::as_const(connections_))
            QObject::disconnect(connection);
        connections_.clear();
    }

  private:
    QList<QMetaObject::Connection> connections_;
};
