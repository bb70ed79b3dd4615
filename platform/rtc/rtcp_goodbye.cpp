/*
 * Strips BYE packets from an RTCP compound in two steps: a read-only scan that passes a buffer
 * without one through untouched, then a removal on a writable buffer.
 */
#include "platform/rtc/rtcp_goodbye.h"

#include <gst/rtp/gstrtcpbuffer.h>

namespace tolvane::rtc {

namespace {

bool rtcpGoodbyeFound(GstBuffer* buffer) {
  GstRTCPBuffer rtcp = GST_RTCP_BUFFER_INIT;
  if (!gst_rtcp_buffer_map(buffer, GST_MAP_READ, &rtcp)) return false;
  GstRTCPPacket packet;
  bool found = false;
  for (bool more = gst_rtcp_buffer_get_first_packet(&rtcp, &packet); more && !found;
       more = gst_rtcp_packet_move_to_next(&packet))
    found = gst_rtcp_packet_get_type(&packet) == GST_RTCP_TYPE_BYE;
  gst_rtcp_buffer_unmap(&rtcp);
  return found;
}

}  // namespace

GstBuffer* withoutGoodbyes(GstBuffer* buffer) {
  if (!rtcpGoodbyeFound(buffer)) return buffer;
  // This may copy, and it consumes the reference passed in, so only the returned pointer counts
  // from here on.
  buffer = gst_buffer_make_writable(buffer);
  GstRTCPBuffer rtcp = GST_RTCP_BUFFER_INIT;
  gst_rtcp_buffer_map(buffer, GST_MAP_READWRITE, &rtcp);
  GstRTCPPacket packet;
  // Removing a packet already leaves the cursor on the following one; moving on as well would skip
  // it.
  for (bool more = gst_rtcp_buffer_get_first_packet(&rtcp, &packet); more;)
    more = gst_rtcp_packet_get_type(&packet) == GST_RTCP_TYPE_BYE ? gst_rtcp_packet_remove(&packet)
                                                                   : gst_rtcp_packet_move_to_next(&packet);
  // The count needs the buffer still mapped.
  const bool empty = gst_rtcp_buffer_get_packet_count(&rtcp) == 0;
  gst_rtcp_buffer_unmap(&rtcp);
  if (!empty) return buffer;
  gst_buffer_unref(buffer);
  return nullptr;
}

}  // namespace tolvane::rtc
