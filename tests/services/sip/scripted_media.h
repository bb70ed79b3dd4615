#pragma once

// A call's media for the recovery cases: the test plays the ICE states and the inbound packet total, and
// answers each re-INVITE the lane sends.

#include "core/async.h"
#include "services/sip/lane_call_media.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tolvane::test {

class ScriptedMedia : public LaneCallMedia {
 public:
  const void* connectionId() const override { return this; }
  std::optional<rtc::IceConnectionState> iceState() const override { return ice; }
  IceStateHandler replaceIceStateHandler(IceStateHandler handler) override {
    return std::exchange(iceHandler, std::move(handler));
  }
  void restartIce() override { ++iceRestarts; }
  QCoro::Task<rtc::StatsReports> stats() override {
    ++statsReads;
    if (statsHang) {
      // Held until the test lets it go; then it fails, as a read on a connection gone meanwhile does.
      const Completion held = hungReads.emplace_back();
      co_await held;
      throw std::runtime_error("stats read abandoned");
    }
    if (statsFail) throw std::runtime_error("stats unavailable");
    rtc::StatsReports reports;
    if (packets) reports.append({"in", "inbound-rtp", {{"kind", "audio"}, {"packetsReceived", *packets}}});
    co_return reports;
  }
  void disableTracks() override { tracksDisabled = true; }
  void close() override {
    ++closes;
    if (closeThrows) throw std::runtime_error("close refused");
  }
  bool isHeld() const override { return held; }
  bool isRenegotiating() const override { return renegotiating; }
  bool reoffer(bool iceRestart, std::function<void()> done, std::function<void(std::optional<int>)> failed) override {
    if (!reofferSendable) return false;
    reoffers.push_back({iceRestart, std::move(done), std::move(failed)});
    return true;
  }
  void endAsLost() override {
    ++endedAsLost;
    if (endAsLostThrows) throw std::runtime_error("terminate refused");
  }

  bool isAudioMuted() const override { return audioMuted; }
  std::optional<AudioSender> audioSender() const override { return sender; }
  void detachMicrophone() override {
    ++detaches;
    if (sender) sender->hadTrack = false;
    if (detachThrows) throw std::runtime_error("sender refused");
  }
  QCoro::Task<bool> attachMicrophone(QVariantMap constraints, bool muted) override {
    if (captureThrows) throw std::runtime_error("microphone busy");
    if (!captureHasAudio) co_return false;
    attached.push_back({constraints, muted});
    if (sender) sender->hadTrack = true;
    co_return true;
  }
  void offerSendReceive() override {
    ++sendReceiveOffers;
    if (sender) sender->currentDirection = rtc::Direction::SendRecv;
  }

  // The connection reports `state` to whoever holds its ICE slot.
  void report(rtc::IceConnectionState state) {
    ice = state;
    if (iceHandler) iceHandler(state);
  }
  // The far end answers the oldest unanswered re-INVITE: 200, a failing status, or none (no answer at all).
  void answer(std::optional<int> status) {
    Reoffer r = std::move(reoffers.at(answered++));
    if (status == 200)
      r.done();
    else
      r.failed(status);
  }
  int unanswered() const { return static_cast<int>(reoffers.size()) - answered; }

  struct Reoffer {
    bool iceRestart;
    std::function<void()> done;
    std::function<void(std::optional<int>)> failed;
  };
  std::optional<rtc::IceConnectionState> ice = rtc::IceConnectionState::Connected;
  IceStateHandler iceHandler;
  std::optional<qint64> packets;
  bool statsFail = false;
  // Reads made meanwhile never answer until `releaseHungReads`.
  bool statsHang = false;
  std::vector<Completion> hungReads;
  void releaseHungReads() {
    for (const Completion& read : std::exchange(hungReads, {})) read.complete();
  }
  bool held = false;
  bool renegotiating = false;
  bool reofferSendable = true;
  bool endAsLostThrows = false;
  int iceRestarts = 0;
  int statsReads = 0;
  int endedAsLost = 0;
  bool tracksDisabled = false;
  int closes = 0;
  bool closeThrows = false;
  std::vector<Reoffer> reoffers;
  int answered = 0;
  // The microphone repair: the audio sender it finds, and what it did to it.
  bool audioMuted = false;
  std::optional<AudioSender> sender = AudioSender{rtc::Direction::SendRecv, true};
  bool detachThrows = false;
  bool captureThrows = false;
  bool captureHasAudio = true;
  int detaches = 0;
  struct Capture {
    QVariantMap constraints;
    bool muted;
  };
  std::vector<Capture> attached;
  int sendReceiveOffers = 0;
};

}  // namespace tolvane::test
