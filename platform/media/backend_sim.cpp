// The simulated backend: follows the device clock instead of decoding, so that tests
// on virtual time see positions and the end of the stream exactly.
#include <algorithm>
#include <future>
#include <thread>

#include "kernel/sched.h"
#include "media/internal.h"

namespace plat::media {

namespace {

class SimulatedBackend final : public Backend, public Stoppable {
 public:
  SimulatedBackend(BackendOwner& owner, const BackendSource& source) : owner_(owner), source_(source) {}

  ~SimulatedBackend() override {
    StopThreads();
    RemoveLive(this);
  }

  void StopThreads() override {
    {
      auto lock = LockKernel();
      quit_ = true;
      Notify();
    }
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  }

  HRESULT Open() override {
    // What the screen shows of the video: its first frame, drawn whenever play starts.
    if (source_.videoStream >= 0) frame_ = FirstFrame(source_.host);
    // The timer thread is a device thread, so the clock waits for it (and its
    // deadline) like for any other; it is counted before Open returns.
    std::promise<void> started;
    auto ready = started.get_future();
    thread_ = std::thread([this, &started] {
      CountCurrentThread();
      started.set_value();
      Loop();
      UncountCurrentThread();
    });
    ready.wait();
    AddLive(this);
    return S_OK;
  }

  HRESULT SetState(FILTER_STATE state) override {
    auto lock = LockKernel();
    base_ = PositionLocked();
    since_ = NowMs();
    running_ = state == State_Running;
    if (state_ == State_Stopped && state != State_Stopped) {
      // Starting again from stopped at the end completes again at once.
      done_ = false;
      if (source_.videoStream >= 0) pendingFrame_ = true;
    }
    state_ = state;
    ++generation_;
    Notify();
    return S_OK;
  }

  bool Settled(DWORD) override { return true; }

  REFERENCE_TIME Position() override {
    auto lock = LockKernel();
    return PositionLocked();
  }

  HRESULT Seek(REFERENCE_TIME position) override {
    auto lock = LockKernel();
    base_ = std::min(position, source_.duration);
    since_ = NowMs();
    done_ = false;
    ++generation_;
    Notify();
    return S_OK;
  }

  void SetVolume(LONG) override {}

 private:
  // Where playback would be now; it stops at the end and at an injected error.
  REFERENCE_TIME PositionLocked() const {
    REFERENCE_TIME p = base_;
    if (running_ && !done_) p += static_cast<REFERENCE_TIME>(NowMs() - since_) * 10000;
    return std::min(p, Limit());
  }
  REFERENCE_TIME Limit() const {
    return source_.errorAt >= 0 && source_.errorAt < source_.duration ? source_.errorAt : source_.duration;
  }
  std::uint64_t Deadline() const {
    if (!running_ || done_) return kNever;
    REFERENCE_TIME left = Limit() - base_;
    if (left <= 0) return since_;
    return since_ + static_cast<std::uint64_t>((left + 9999) / 10000);
  }

  void Loop() {
    auto lock = LockKernel();
    while (!quit_) {
      std::uint64_t seen = generation_;
      if (pendingFrame_) {
        pendingFrame_ = false;
        lock.unlock();
        if (frame_ && frame_->width > 0)
          owner_.OnVideoFrame(reinterpret_cast<const std::uint8_t*>(frame_->pixels.data()), frame_->width,
                              frame_->height, frame_->width * 2);
        else
          owner_.OnBackendEvent(EC_VIDEOFRAMEREADY, 0);
        lock.lock();
        continue;
      }
      auto result = Wait(lock, [&] { return quit_ || generation_ != seen || pendingFrame_; },
                         [&] { return Deadline(); });
      if (quit_ || result != WaitResult::Timeout || !running_ || done_ || NowMs() < Deadline()) continue;
      base_ = Limit();
      since_ = NowMs();
      done_ = true;
      bool error = source_.errorAt >= 0 && source_.errorAt < source_.duration;
      lock.unlock();
      owner_.OnBackendEvent(error ? EC_ERRORABORT : EC_COMPLETE, error ? E_FAIL : 0);
      lock.lock();
    }
  }

  BackendOwner& owner_;
  BackendSource source_;
  std::thread thread_;
  std::shared_ptr<const Frame> frame_;
  // Under the kernel lock:
  REFERENCE_TIME base_ = 0;  // position when `since_` was taken
  std::uint64_t since_ = 0;
  bool running_ = false;
  FILTER_STATE state_ = State_Stopped;
  bool done_ = false;
  bool quit_ = false;
  bool pendingFrame_ = false;
  std::uint64_t generation_ = 0;
};

}  // namespace

std::unique_ptr<Backend> MakeSimulatedBackend(BackendOwner& owner, const BackendSource& source) {
  return std::make_unique<SimulatedBackend>(owner, source);
}

}  // namespace plat::media
