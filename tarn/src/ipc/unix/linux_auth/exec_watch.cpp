#include "ipc/unix/linux_auth/exec_watch.h"

#include <linux/perf_event.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>

namespace tarn::detail {
namespace {

// Room the ring must keep free for us to know that no record was dropped: more than the
// largest record this event writes (a start, an end or a name: 32 bytes).
constexpr uint64_t kRoomKept = 256;

}  // namespace

std::unique_ptr<ExecWatch> ExecWatch::open(pid_t pid) noexcept {
    perf_event_attr attr{};
    attr.size = sizeof(attr);
    attr.type = PERF_TYPE_SOFTWARE;
    attr.config = PERF_COUNT_SW_DUMMY;
    attr.comm = 1;
    attr.comm_exec = 1;  // marks the name an exec gives
    attr.task = 1;       // starts and ends
    // Nothing of the kernel is looked at: allowed without privilege where perf is.
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    UniqueFd event(
        static_cast<int>(::syscall(SYS_perf_event_open, &attr, pid, -1, -1, PERF_FLAG_FD_CLOEXEC)));
    if (!event.valid()) return nullptr;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t size = 2 * page;  // the control page and one page of records
    void* ring = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, event.get(), 0);
    if (ring == MAP_FAILED) return nullptr;
    std::unique_ptr<ExecWatch> watch(new (std::nothrow) ExecWatch(std::move(event), ring, size));
    if (!watch) ::munmap(ring, size);
    return watch;
}

ExecWatch::ExecWatch(UniqueFd event, void* ring, size_t ring_size) noexcept
    : event_(std::move(event)), ring_(ring), ring_size_(ring_size) {}

ExecWatch::~ExecWatch() {
    ::munmap(ring_, ring_size_);
}

bool ExecWatch::quiet() noexcept {
    if (!quiet_) return false;
    auto* control = static_cast<perf_event_mmap_page*>(ring_);
    const uint64_t head = std::atomic_ref(control->data_head).load(std::memory_order_acquire);
    const uint64_t tail = control->data_tail;
    if (head == tail) return true;
    const uint64_t size = control->data_size;
    const auto* records = static_cast<const unsigned char*>(ring_) + control->data_offset;
    // Records start on 8-byte bounds, so a header never wraps around the ring's end.
    if (head - tail > size - kRoomKept) quiet_ = false;
    for (uint64_t at = tail; quiet_ && at != head;) {
        perf_event_header header;
        std::memcpy(&header, records + at % size, sizeof(header));
        const bool exec =
            header.type == PERF_RECORD_COMM && (header.misc & PERF_RECORD_MISC_COMM_EXEC);
        const bool passed =
            header.type == PERF_RECORD_FORK || (header.type == PERF_RECORD_COMM && !exec);
        if (!passed || header.size < sizeof(header) || header.size > head - at) {
            quiet_ = false;
            saw_exec_ = exec;
        }
        at += header.size;
    }
    std::atomic_ref(control->data_tail).store(head, std::memory_order_release);
    return quiet_;
}

}  // namespace tarn::detail
