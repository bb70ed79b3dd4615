/*
 * Checks that withoutGoodbyes takes the BYE packets out of a compound RTCP buffer and keeps the
 * others in their order. One helper writes a compound with GStreamer's RTCP writer, another reads
 * its packet types back, and a table pairs what is sent with what must be left.
 */
#include "platform/rtc/rtcp_goodbye.h"

#include <gst/rtp/gstrtcpbuffer.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/rtc/gst_support.h"

using namespace tolvane::rtc;

namespace {

constexpr guint32 kOurs = 0x4e7798cd;

// A compound RTCP packet of these packets, as our RTP session sends them about one of our streams.
GstBuffer* rtcpGoodbyeCompound(const std::vector<GstRTCPType>& types) {
  GstBuffer* buffer = gst_rtcp_buffer_new(1400);
  GstRTCPBuffer rtcp = GST_RTCP_BUFFER_INIT;
  gst_rtcp_buffer_map(buffer, GST_MAP_READWRITE, &rtcp);
  for (const GstRTCPType type : types) {
    GstRTCPPacket packet;
    gst_rtcp_buffer_add_packet(&rtcp, type, &packet);
    // Adding a packet writes only its header, so each type gets the least content that makes it
    // well formed. In an SDES packet the item for the SSRC must exist before an entry can be added
    // to it.
    if (type == GST_RTCP_TYPE_SR) gst_rtcp_packet_sr_set_sender_info(&packet, kOurs, 1, 2, 3, 4);
    if (type == GST_RTCP_TYPE_RR) gst_rtcp_packet_rr_set_ssrc(&packet, kOurs);
    if (type == GST_RTCP_TYPE_SDES) {
      gst_rtcp_packet_sdes_add_item(&packet, kOurs);
      gst_rtcp_packet_sdes_add_entry(&packet, GST_RTCP_SDES_CNAME, 4, reinterpret_cast<const guint8*>("user"));
    }
    if (type == GST_RTCP_TYPE_BYE) {
      gst_rtcp_packet_bye_add_ssrc(&packet, kOurs);
      gst_rtcp_packet_bye_set_reason(&packet, "timed out");
    }
  }
  // Unmapping a buffer mapped for writing shrinks it from the 1400 bytes reserved to what was
  // written.
  gst_rtcp_buffer_unmap(&rtcp);
  return buffer;
}

std::vector<GstRTCPType> rtcpGoodbyeTypes(GstBuffer* buffer) {
  std::vector<GstRTCPType> types;
  GstRTCPBuffer rtcp = GST_RTCP_BUFFER_INIT;
  gst_rtcp_buffer_map(buffer, GST_MAP_READ, &rtcp);
  GstRTCPPacket packet;
  for (bool more = gst_rtcp_buffer_get_first_packet(&rtcp, &packet); more; more = gst_rtcp_packet_move_to_next(&packet))
    types.push_back(gst_rtcp_packet_get_type(&packet));
  gst_rtcp_buffer_unmap(&rtcp);
  return types;
}

struct GoodbyeCase {
  const char* what;
  std::vector<GstRTCPType> sent;
  std::vector<GstRTCPType> left;  // empty: nothing goes out
};

TEST(RtcpGoodbyes, LeaveTheCompoundPacketAndNothingElse) {
  ensureGstreamer();
  const GoodbyeCase cases[] = {
      {"a sender's report, its name and the goodbye for its quiet stream",
       {GST_RTCP_TYPE_SR, GST_RTCP_TYPE_SDES, GST_RTCP_TYPE_BYE},
       {GST_RTCP_TYPE_SR, GST_RTCP_TYPE_SDES}},
      {"a goodbye between the report and the name",
       {GST_RTCP_TYPE_RR, GST_RTCP_TYPE_BYE, GST_RTCP_TYPE_SDES},
       {GST_RTCP_TYPE_RR, GST_RTCP_TYPE_SDES}},
      {"a receiver's report without goodbye", {GST_RTCP_TYPE_RR, GST_RTCP_TYPE_SDES}, {GST_RTCP_TYPE_RR, GST_RTCP_TYPE_SDES}},
      {"nothing but goodbyes (no packet at all is left)", {GST_RTCP_TYPE_BYE, GST_RTCP_TYPE_BYE}, {}},
  };
  for (const GoodbyeCase& c : cases) {
    SCOPED_TRACE(c.what);
    GstBuffer* sent = rtcpGoodbyeCompound(c.sent);
    const bool unchanged = c.sent == c.left;
    // The buffer is handed over here: the test releases only what comes back, and afterwards uses
    // `sent` just as an address.
    GstBuffer* left = withoutGoodbyes(sent);
    if (c.left.empty()) {
      EXPECT_EQ(left, nullptr);
      continue;
    }
    ASSERT_NE(left, nullptr);
    if (unchanged) {
      // Compares pointers, not contents: without a goodbye the very same buffer must come back,
      // not a copy.
      EXPECT_EQ(left, sent) << "passed on as it came";
    }
    EXPECT_EQ(rtcpGoodbyeTypes(left), c.left);
    // One valid compound packet, its length fitted to what is left.
    EXPECT_TRUE(gst_rtcp_buffer_validate(left));
    gst_buffer_unref(left);
  }
}

}  // namespace
