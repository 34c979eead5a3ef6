#pragma once

#include <functional>

// A diagnostic of the network path that the General tab shows: it refreshes itself and
// then calls the completion on the main queue. Created, fetched and read on the main thread.
class DiagnosticModelProtocol {
  public:
    using Completion = std::function<void()>;

    virtual ~DiagnosticModelProtocol() = default;
    virtual bool isLoading() const = 0;
    virtual void fetch(Completion completion) = 0;
};
