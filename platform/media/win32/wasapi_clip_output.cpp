/*
 * Renders a clip on a shared-mode stream by topping up the device buffer until the clip is written
 * or superseded. The call blocks its thread throughout: it opens the device, starts the stream,
 * copies frames into the free room and waits briefly while the buffer is full. Afterwards it
 * drains for a limited time and stops the stream; a failure during writing ends the loop early,
 * and the result still tells whether frames were written.
 */
#include "platform/media/win32/wasapi_clip_output.h"

#include "platform/media/win32/com_ptr.h"
#include "platform/media/win32/audio_endpoints.h"

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <cstring>

namespace tolvane::media::win32 {
namespace {

constexpr REFERENCE_TIME kBufferDuration = 1000000;  // 100 ms
constexpr DWORD kPollMs = 10;
// At 10 ms each, draining waits about 500 ms at most.
constexpr int kDrainPolls = 50;
constexpr DWORD kStreamFlags = AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;

bool openDevice(const std::wstring& id, ComPtr<IMMDevice>& device) {
  ComPtr<IMMDeviceEnumerator> enumerator;
  if (!createEnumerator(enumerator)) return false;
  const HRESULT hr = id.empty() ? enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.out())
                                : enumerator->GetDevice(id.c_str(), device.out());
  return SUCCEEDED(hr) && device;
}

}  // namespace

bool WasapiClipOutput::render(const PcmClip& clip, const std::wstring& deviceId,
                              const std::function<bool()>& current) {
  ComScope com(COINIT_MULTITHREADED);
  if (!com.usable()) return false;
  ComPtr<IAudioClient> client;
  {
    ComPtr<IMMDevice> device;
    if (!openDevice(deviceId, device)) return false;
    if (FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.outVoid()))) return false;
  }
  const WAVEFORMATEX format = clip.format();
  if (FAILED(client->Initialize(AUDCLNT_SHAREMODE_SHARED, kStreamFlags, kBufferDuration, 0, &format, nullptr))) {
    return false;
  }
  UINT32 bufferFrames = 0;
  if (FAILED(client->GetBufferSize(&bufferFrames))) bufferFrames = 0;
  ComPtr<IAudioRenderClient> renderer;
  if (FAILED(client->GetService(__uuidof(IAudioRenderClient), renderer.outVoid())) || !renderer ||
      bufferFrames == 0) {
    return false;
  }
  if (FAILED(client->Start())) return false;

  const std::size_t frameBytes = clip.blockAlign();
  // Integer division keeps whole frames: 1003 bytes of 4-byte frames give 250, and the last 3
  // bytes are left out.
  const std::size_t totalFrames = clip.samples.size() / frameBytes;
  std::size_t written = 0;
  while (written < totalFrames && current()) {
    UINT32 padding = 0;
    if (FAILED(client->GetCurrentPadding(&padding))) break;
    if (padding >= bufferFrames) {
      Sleep(kPollMs);
      continue;
    }
    // Padding is what is queued but not yet played: with a buffer of 4800 frames, 3000 queued and
    // 1000 left to write, 1000 of the 1800 free frames are filled.
    const auto frames = static_cast<UINT32>(std::min<std::size_t>(bufferFrames - padding, totalFrames - written));
    BYTE* buffer = nullptr;
    if (FAILED(renderer->GetBuffer(frames, &buffer)) || buffer == nullptr) break;
    std::memcpy(buffer, clip.samples.data() + written * frameBytes, frames * frameBytes);
    renderer->ReleaseBuffer(frames, 0);
    written += frames;
  }
  // Let what is queued play out, but not past a supersede.
  for (int poll = 0; poll < kDrainPolls && current(); ++poll) {
    UINT32 padding = 0;
    if (FAILED(client->GetCurrentPadding(&padding)) || padding == 0) break;
    Sleep(kPollMs);
  }
  // After a supersede frames may still be queued, and stopping keeps them from being heard.
  client->Stop();
  return written > 0;
}

}  // namespace tolvane::media::win32
