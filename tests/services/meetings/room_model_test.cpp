/*
 * Hand-built protobuf signalling responses go straight into a RoomModel, and the tests check both
 * the state it holds afterwards and the Qt signals it sends. No socket takes part, and the results
 * are read right after apply returns, so the model has to update itself and emit within that call.
 * The fixture's join gives the tests one common starting room. Spies are attached after that join
 * and before the first apply they watch, so their counts cover the test's own messages and nothing
 * from the setup.
 */
#include "services/meetings/room_model.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tolvane {
namespace {

// The state defaults to ACTIVE, so just the people who have left need to name one. The result has
// no tracks until addTrack puts some in.
livekit::ParticipantInfo person(const char* sid, const char* identity, livekit::ParticipantInfo::State state =
                                                                             livekit::ParticipantInfo::ACTIVE) {
  livekit::ParticipantInfo info;
  info.set_sid(sid);
  info.set_identity(identity);
  info.set_state(state);
  return info;
}

// The type follows from the source: MICROPHONE becomes AUDIO and every other source becomes VIDEO,
// so an audio track from another source would need its type set by hand.
void addTrack(livekit::ParticipantInfo& info, const char* sid, livekit::TrackSource source, bool muted) {
  auto* track = info.add_tracks();
  track->set_sid(sid);
  track->set_source(source);
  track->set_type(source == livekit::MICROPHONE ? livekit::AUDIO : livekit::VIDEO);
  track->set_muted(muted);
}

// The participant is copied into the response, so a test can go on editing its own message and
// send it again as the next full state.
livekit::SignalResponse update(const livekit::ParticipantInfo& info) {
  livekit::SignalResponse response;
  *response.mutable_update()->add_participants() = info;
  return response;
}

class RoomModelTest : public testing::Test {
 protected:
  // One local person, one active remote and one who is already DISCONNECTED: the last is there to
  // be filtered out by the join.
  void SetUp() override {
    livekit::JoinResponse join;
    join.mutable_room()->set_name("standup");
    *join.mutable_participant() = person("PA_me", "user-7");
    *join.add_other_participants() = person("PA_ann", "user-9");
    *join.add_other_participants() = person("PA_old", "user-3", livekit::ParticipantInfo::DISCONNECTED);
    room.join(join);
  }
  RoomModel room;
};

// The local person is held apart from the remotes and PA_old is dropped, which leaves one of the
// three in remotes. The size is asserted fatally because the next line indexes the list.
TEST_F(RoomModelTest, JoinKeepsOnlyPeopleStillInTheRoom) {
  EXPECT_EQ(room.roomName(), QStringLiteral("standup"));
  EXPECT_EQ(room.local().identity, QStringLiteral("user-7"));
  ASSERT_EQ(room.remotes().size(), 1);
  EXPECT_EQ(room.remotes()[0].identity, QStringLiteral("user-9"));
}

TEST_F(RoomModelTest, UpdatesAnnounceArrivalsTracksMutesAndDepartures) {
  QSignalSpy connected(&room, &RoomModel::participantConnected);
  QSignalSpy published(&room, &RoomModel::trackPublished);
  QSignalSpy muted(&room, &RoomModel::trackMuteChanged);
  QSignalSpy unpublished(&room, &RoomModel::trackUnpublished);
  QSignalSpy left(&room, &RoomModel::participantDisconnected);

  // A newcomer's tracks are announced along with the newcomer: one update gives one
  // participantConnected and one trackPublished.
  auto bob = person("PA_bob", "user-11");
  addTrack(bob, "TR_cam", livekit::CAMERA, false);
  room.apply(update(bob));
  EXPECT_EQ(connected.size(), 1);
  EXPECT_EQ(published.size(), 1);

  // An update carries the participant's whole track list, so the model has to compare it with what
  // it knew. The camera is listed again but just changes its mute state, so published goes from 1
  // to 2, not 3.
  bob.mutable_tracks(0)->set_muted(true);
  addTrack(bob, "TR_mic", livekit::MICROPHONE, false);
  room.apply(update(bob));
  EXPECT_EQ(published.size(), 2);
  ASSERT_EQ(muted.size(), 1);
  EXPECT_EQ(muted[0][1].value<TrackPublication>().sid, QStringLiteral("TR_cam"));
  EXPECT_TRUE(room.remoteBySid(QStringLiteral("PA_bob"))->track(QStringLiteral("TR_cam"))->muted);

  // Index 0 is the camera, so the next update lists the microphone alone. Being absent from the
  // list is what makes a track unpublished.
  bob.mutable_tracks()->DeleteSubrange(0, 1);
  room.apply(update(bob));
  EXPECT_EQ(unpublished.size(), 1);

  room.apply(update(person("PA_bob", "user-11", livekit::ParticipantInfo::DISCONNECTED)));
  EXPECT_EQ(left.size(), 1);
  // Lookup by sid gives a null pointer once the person has left, so callers must check it before
  // use.
  EXPECT_EQ(room.remoteBySid(QStringLiteral("PA_bob")), nullptr);
  // A departure of someone never seen announces nothing.
  room.apply(update(person("PA_ghost", "user-0", livekit::ParticipantInfo::DISCONNECTED)));
  EXPECT_EQ(left.size(), 1);
}

TEST_F(RoomModelTest, ServerRequestsAndRoomStateReachTheOwner) {
  QSignalSpy muteAsked(&room, &RoomModel::localMuteRequested);
  QSignalSpy recording(&room, &RoomModel::recordingChanged);
  QSignalSpy refreshed(&room, &RoomModel::tokenRefreshed);
  QSignalSpy leave(&room, &RoomModel::leaveRequested);

  // The same message object is reused, and Clear before each new case keeps the earlier content
  // from being applied again.
  livekit::SignalResponse response;
  response.mutable_mute()->set_sid("TR_mine");
  response.mutable_mute()->set_muted(true);
  room.apply(response);
  ASSERT_EQ(muteAsked.size(), 1);
  EXPECT_EQ(muteAsked[0][0].toString(), QStringLiteral("TR_mine"));

  response.Clear();
  response.mutable_room_update()->mutable_room()->set_active_recording(true);
  room.apply(response);
  // The identical room state is applied twice on purpose: recordingChanged fires on a change of
  // the flag, so the second call must add nothing to the count.
  room.apply(response);
  EXPECT_EQ(recording.size(), 1);
  EXPECT_TRUE(room.isRecording());

  response.Clear();
  response.set_refresh_token("tok-2");
  room.apply(response);
  EXPECT_EQ(refreshed.size(), 1);
  EXPECT_EQ(room.refreshedToken(), QStringLiteral("tok-2"));

  response.Clear();
  response.mutable_leave()->set_reason(livekit::PARTICIPANT_REMOVED);
  room.apply(response);
  ASSERT_EQ(leave.size(), 1);
  EXPECT_EQ(leave[0][0].value<livekit::DisconnectReason>(), livekit::PARTICIPANT_REMOVED);
  // Just the reason was set in the leave message, and the signal's second argument then comes out
  // false.
  EXPECT_FALSE(leave[0][1].toBool());
}

TEST_F(RoomModelTest, ActiveSpeakersAreOrderedLoudestFirstAndClearWhenSilent) {
  QSignalSpy speakers(&room, &RoomModel::activeSpeakersChanged);
  livekit::SignalResponse response;
  // The quieter speaker is added first, so the expected order can't come from the order in the
  // message: 0.8 has to be sorted ahead of 0.2.
  auto* quiet = response.mutable_speakers_changed()->add_speakers();
  quiet->set_sid("PA_me");
  quiet->set_level(0.2f);
  quiet->set_active(true);
  auto* loud = response.mutable_speakers_changed()->add_speakers();
  loud->set_sid("PA_ann");
  loud->set_level(0.8f);
  loud->set_active(true);
  room.apply(response);
  EXPECT_EQ(room.activeSpeakers(), (QStringList{QStringLiteral("PA_ann"), QStringLiteral("PA_me")}));

  response.Clear();
  // A speaker update is a change, not a full list. It names PA_ann alone, and PA_me stays active
  // although it isn't mentioned.
  auto* stopped = response.mutable_speakers_changed()->add_speakers();
  stopped->set_sid("PA_ann");
  stopped->set_active(false);
  room.apply(response);
  EXPECT_EQ(room.activeSpeakers(), QStringList{QStringLiteral("PA_me")});
  EXPECT_EQ(speakers.size(), 2);
}

TEST_F(RoomModelTest, OwnPublishedTrackGetsItsSid) {
  QSignalSpy local(&room, &RoomModel::localTrackPublished);
  livekit::SignalResponse response;
  // The reply pairs the client's own id for the track, mic-1, with the sid given by the server.
  // The signal passes on the client id first, and the track is then found in local() under its
  // sid.
  response.mutable_track_published()->set_cid("mic-1");
  response.mutable_track_published()->mutable_track()->set_sid("TR_mic");
  response.mutable_track_published()->mutable_track()->set_source(livekit::MICROPHONE);
  room.apply(response);
  ASSERT_EQ(local.size(), 1);
  EXPECT_EQ(local[0][0].toString(), QStringLiteral("mic-1"));
  ASSERT_NE(room.local().track(QStringLiteral("TR_mic")), nullptr);
}

}  // namespace
}  // namespace tolvane
