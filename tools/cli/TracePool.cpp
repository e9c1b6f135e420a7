// The ordered worker pool of bapdb trace --jobs.
#include "TraceCommand.h"

namespace Cli {

using namespace BapDb::Ext;

TracePool::TracePool(const TraceOptions& options, Database* db, const TraceCatalog* catalog, TraceOutput& out)
    : Out(out), MaxBatches(options.Jobs * 3 + 2) {
    // Every formatter exists before the first worker starts: the list does not move under them.
    for (unsigned i = 0; i < options.Jobs; ++i) Formatters.emplace_back(new EventFormatter(options, db, catalog));
    for (unsigned i = 0; i < options.Jobs; ++i) Workers.emplace_back([this, i] { Work(*Formatters[i]); });
    WriterThread = std::thread([this] { WriteInOrder(); });
    std::unique_lock<std::mutex> lock(Mutex);
    Current = TakeBatch(lock);
}

TracePool::~TracePool() {
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Stopping = true;
    }
    WorkReady.notify_all();
    BatchDone.notify_all();
    for (std::thread& t : Workers) t.join();
    WriterThread.join();
}

void TracePool::Add(const TraceEvent& e) {
    Batch& b = *Current;
    b.Events.push_back(e);
    b.Offsets.push_back(b.Bytes.size());
    if (!e.IsBreak() && e.Length) b.Bytes.insert(b.Bytes.end(), e.Data, e.Data + e.Length);
    if (b.Events.size() >= BatchEvents) Submit();
}

// Hands over the batch being filled; blocks while every batch is in use.
void TracePool::Submit() {
    if (Current->Events.empty()) return;
    std::unique_lock<std::mutex> lock(Mutex);
    Pending.push_back(Current);
    Queue.push_back(Current);
    WorkReady.notify_one();
    Current = TakeBatch(lock);
}

void TracePool::Finish() {
    Submit();
    std::unique_lock<std::mutex> lock(Mutex);
    Written.wait(lock, [this] { return Pending.empty(); });
}

TracePool::Batch* TracePool::TakeBatch(std::unique_lock<std::mutex>& lock) {
    if (Free.empty() && All.size() < MaxBatches) {
        All.emplace_back(new Batch);
        All.back()->Events.reserve(BatchEvents);
        return All.back().get();
    }
    Written.wait(lock, [this] { return !Free.empty(); });
    Batch* b = Free.back();
    Free.pop_back();
    return b;
}

// Writes each batch when it is formatted, in the order handed over; a batch stays pending until it is
// written, so Finish knows when output is complete.
void TracePool::WriteInOrder() {
    std::unique_lock<std::mutex> lock(Mutex);
    for (;;) {
        BatchDone.wait(lock, [this] { return (!Pending.empty() && Pending.front()->Done) || Stopping; });
        if (Pending.empty() || !Pending.front()->Done) return;
        Batch* front = Pending.front();
        lock.unlock();
        Out.WriteText(front->Text);
        front->Events.clear();
        front->Offsets.clear();
        front->Bytes.clear();
        front->Text.clear();
        front->Done = false;
        lock.lock();
        Pending.pop_front();
        Free.push_back(front);
        Written.notify_all();
    }
}

void TracePool::Work(EventFormatter& formatter) {
    std::unique_lock<std::mutex> lock(Mutex);
    for (;;) {
        WorkReady.wait(lock, [this] { return Stopping || !Queue.empty(); });
        if (Queue.empty()) return;
        Batch* b = Queue.front();
        Queue.pop_front();
        lock.unlock();
        for (size_t i = 0; i < b->Events.size(); ++i) {
            TraceEvent& e = b->Events[i];
            if (!e.IsBreak()) e.Data = b->Bytes.data() + b->Offsets[i];
            formatter.Append(b->Text, e);
        }
        lock.lock();
        b->Done = true;
        if (b == Pending.front()) BatchDone.notify_one();
    }
}

}  // namespace Cli
