/*
 * Produces each job's chunks with LogChunkProducer, either inline on the caller's thread when
 * there are no threads, or on worker threads. Each worker claims the next job index, pushes its
 * chunks into that job's slot, and sleeps once its results not yet taken weigh eventsAhead_ or
 * more. The writer takes results by index with next, can wait with ready and can drop a job with
 * abandon. All shared state is under one mutex. start must come before next, and finish waits for
 * every worker to leave its file before the slots are cleared.
 */
#include "TokvaneEngine/Indexing/ParsePipeline.hpp"

namespace tokvane {

// An eventsAhead below 1 becomes 1: a worker produces only while its outstanding weight is below
// this value, so 0 would stall every file.
ParsePipeline::ParsePipeline(int threads, size_t eventsAhead, size_t textBytes)
    : eventsAhead_(eventsAhead < 1 ? 1 : eventsAhead), textBudget_(textBytes) {
  // Zero or negative threads means no workers, and every call then runs inline.
  const size_t count = threads > 0 ? static_cast<size_t>(threads) : 0;
  // All workers exist before any thread starts, since threadMain and wakeAll read workers_ without
  // it changing.
  for (size_t i = 0; i < count; ++i) workers_.push_back(std::make_unique<Worker>());
  threads_.reserve(count);
  for (size_t i = 0; i < count; ++i) threads_.emplace_back([this, i] { threadMain(i); });
}

ParsePipeline::~ParsePipeline() {
  {
    std::lock_guard lock(mutex_);
    // stopping_ ends the outer loop; closing_ makes a worker that is mid-file break out first.
    stopping_ = true;
    closing_ = true;
    wakeAll();
  }
  // The threads are joined outside the lock, which they need in order to leave.
  for (auto& thread : threads_) thread.join();
}

void ParsePipeline::wakeAll() {
  for (auto& worker : workers_) worker->wake.notify_one();
}

void ParsePipeline::start(const std::vector<IndexJob>& jobs, const LogChunkProducer::Settings& settings) {
  if (threads_.empty()) {
    jobs_ = &jobs;
    settings_ = settings;
    inlineProducer_.reset();
    return;
  }
  std::lock_guard lock(mutex_);
  jobs_ = &jobs;
  settings_ = settings;
  slots_.clear();
  // There is one slot per job, at the job's index, and workers claim jobs from nextJob_ 0 upward.
  slots_.resize(jobs.size());
  nextJob_ = 0;
  closing_ = false;
  wakeAll();
}

ChunkResult ParsePipeline::next(size_t index) {
  if (threads_.empty()) {
    // Only one inline producer is kept, so asking for another index replaces the earlier job's
    // unfinished producer.
    if (!inlineProducer_ || inlineJob_ != index) {
      inlineProducer_.emplace((*jobs_)[index], settings_, inlineReader_);
      inlineJob_ = index;
    }
    ChunkResult result = inlineProducer_->next();
    if (result.last) inlineProducer_.reset();
    return result;
  }
  std::unique_lock lock(mutex_);
  Slot& slot = slots_[index];
  if (slot.results.empty()) {
    // This lets a worker notify the writer only when the result it pushes is for this index.
    writerWaitsFor_ = index;
    writerWake_.wait(lock, [&] { return !slot.results.empty(); });
    writerWaitsFor_.reset();
  }
  ChunkResult result = std::move(slot.results.front());
  slot.results.pop_front();
  Worker& producer = *workers_[slot.producer];
  // Taking a result gives its weight back, so a worker sleeping at its limit can produce more.
  producer.outstanding -= weight(result);
  if (producer.sleeping) producer.wake.notify_one();
  return result;
}

bool ParsePipeline::ready(size_t index, std::chrono::milliseconds patience) {
  if (threads_.empty()) return true;
  std::unique_lock lock(mutex_);
  Slot& slot = slots_[index];
  // A patience of zero only checks and never waits.
  if (slot.results.empty() && patience.count() > 0) {
    writerWaitsFor_ = index;
    writerWake_.wait_for(lock, patience, [&] { return !slot.results.empty(); });
    writerWaitsFor_.reset();
  }
  return !slot.results.empty();
}

void ParsePipeline::abandon(size_t index) {
  if (threads_.empty()) {
    if (inlineProducer_ && inlineJob_ == index) inlineProducer_.reset();
    return;
  }
  // dropped is declared before the lock, so the dropped results are destroyed after the lock is
  // released.
  std::deque<ChunkResult> dropped;
  std::lock_guard lock(mutex_);
  Slot& slot = slots_[index];
  slot.abandoned = true;
  Worker& producer = *workers_[slot.producer];
  // Returning the dropped weight and setting abandoned lets the worker wake, see it is stopped and
  // move on.
  for (const ChunkResult& result : slot.results) producer.outstanding -= weight(result);
  dropped.swap(slot.results);
  producer.wake.notify_one();
}

void ParsePipeline::release(std::vector<UsageEvent>&& events) {
  if (!threads_.empty() && !events.empty()) {
    std::lock_guard lock(mutex_);
    // Only a thread still at a file frees them; once none is, nothing would
    // until finish(), and they go here.
    if (busy_ > 0) {
      spent_.push_back(std::move(events));
      // The first since the threads last freed: one that sleeps at a file,
      // its results not taken yet, wakes to free them.
      if (spent_.size() == 1) {
        for (auto& worker : workers_) {
          if (worker->sleeping && worker->atFile) {
            worker->wake.notify_one();
            break;
          }
        }
      }
      return;
    }
  }
  std::vector<UsageEvent>().swap(events);
}

void ParsePipeline::finish() {
  if (threads_.empty()) {
    inlineProducer_.reset();
    inlineReader_ = JSONLTail::Reader();  // lets go of the buffer
    jobs_ = nullptr;
    return;
  }
  std::unique_lock lock(mutex_);
  closing_ = true;
  wakeAll();
  // Once busy_ is 0, no worker still holds a slot pointer or jobs_.
  writerWake_.wait(lock, [&] { return busy_ == 0; });
  slots_.clear();
  // Outstanding weight belonged to results that are cleared with the slots.
  for (auto& worker : workers_) worker->outstanding = 0;
  jobs_ = nullptr;
  closing_ = false;
  // What the threads did not get to is freed here, outside the lock.
  std::vector<std::vector<UsageEvent>> spent;
  spent.swap(spent_);
  lock.unlock();
}

void ParsePipeline::threadMain(size_t self) {
  Worker& me = *workers_[self];
  // One reader is kept across a worker's files, made on first use and charged to the shared
  // textBudget_.
  std::unique_ptr<JSONLTail::Reader> reader;
  std::unique_lock lock(mutex_);
  const auto sleepUntil = [&](const auto& predicate) {
    me.sleeping = true;
    me.wake.wait(lock, predicate);
    me.sleeping = false;
  };
  const auto workWaiting = [&] { return stopping_ || (jobs_ && !closing_ && nextJob_ < jobs_->size()); };
  for (;;) {
    if (!workWaiting() && reader) {
      // Nothing more to read for now: let go of the buffer.
      lock.unlock();
      reader.reset();
      lock.lock();
    }
    sleepUntil(workWaiting);
    if (stopping_) return;

    // The job is claimed under the lock, so each job goes to one worker.
    const size_t index = nextJob_++;
    Slot* slot = &slots_[index];
    slot->producer = self;
    ++busy_;
    me.atFile = true;
    const IndexJob& job = (*jobs_)[index];
    const LogChunkProducer::Settings settings = settings_;
    if (!reader) reader = std::make_unique<JSONLTail::Reader>(&textBudget_);
    LogChunkProducer producer(job, settings, *reader);
    for (;;) {
      const auto stopped = [&] { return closing_ || slot->abandoned; };
      // With eventsAhead_ at 1000 and 990 outstanding, one more chunk of any weight is made; after
      // that the worker sleeps until the writer takes enough back.
      sleepUntil([&] { return stopped() || me.outstanding < eventsAhead_ || !spent_.empty(); });
      if (!spent_.empty()) {
        std::vector<std::vector<UsageEvent>> spent;
        spent.swap(spent_);
        lock.unlock();
        spent.clear();
        lock.lock();
      }
      if (stopped()) break;
      if (me.outstanding >= eventsAhead_) continue;  // woken only to free
      lock.unlock();
      // The chunk is produced without the lock, so the writer and other workers go on meanwhile.
      ChunkResult result = producer.next();
      lock.lock();
      // A result made after closing or abandon is dropped, not queued.
      if (stopped()) break;
      const bool last = result.last;
      me.outstanding += weight(result);
      slot->results.push_back(std::move(result));
      if (writerWaitsFor_ == index) writerWake_.notify_one();
      if (last) break;
    }
    me.atFile = false;
    --busy_;
    // The last worker to leave a file during finish wakes the writer waiting there.
    if (busy_ == 0 && closing_) writerWake_.notify_one();
  }
}

}  // namespace tokvane
