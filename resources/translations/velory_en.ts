<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name></name>
    <message id="engine.apple_native">
        <source>Live transcription on this computer</source>
        <translation>Live transcription on this computer</translation>
    </message>
    <message id="menu.quit">
        <source>Quit velory</source>
        <translation>Quit velory</translation>
    </message>
    <message id="mode.proxy_unavailable">
        <source>Not available in this build: it names no velory service. Use your own API key or Whisper on this computer.</source>
        <translation>Not available in this build: it names no velory service. Use your own API key or Whisper on this computer.</translation>
    </message>
    <message id="general.mode_proxy">
        <source>velory Service</source>
        <translation>velory Service</translation>
    </message>
    <message id="general.mode_cloud">
        <source>Cloud (your own API key)</source>
        <translation>Cloud (your own API key)</translation>
    </message>
    <message id="general.mode_local">
        <source>On this computer</source>
        <translation>On this computer</translation>
    </message>
    <message id="error.service_key_missing">
        <source>Enter your velory service key in Settings to use the velory service.</source>
        <translation>Enter your velory service key in Settings to use the velory service.</translation>
    </message>
    <message id="error.service_key_rejected">
        <source>The velory service did not accept your service key. Check it in Settings.</source>
        <translation>The velory service did not accept your service key. Check it in Settings.</translation>
    </message>
    <message id="error.api_key_rejected">
        <source>Your API key was rejected. Check it in Settings.</source>
        <translation>Your API key was rejected. Check it in Settings.</translation>
    </message>
    <message id="error.proxy_quota_exceeded">
        <source>You have used up your velory service quota.</source>
        <translation>You have used up your velory service quota.</translation>
    </message>
    <message id="error.rate_limited">
        <source>Too many requests. Please wait a moment and try again.</source>
        <translation>Too many requests. Please wait a moment and try again.</translation>
    </message>
    <message id="error.api_decoding_failed">
        <source>The transcription service sent an answer that could not be read.</source>
        <translation>The transcription service sent an answer that could not be read.</translation>
    </message>
    <message id="error.api_invalid_response">
        <source>The transcription service sent an invalid response.</source>
        <translation>The transcription service sent an invalid response.</translation>
    </message>
    <message id="error.recording_too_long">
        <source>The recording is too long to transcribe.</source>
        <translation>The recording is too long to transcribe.</translation>
    </message>
    <message id="error.api_http %lld">
        <source>The transcription service failed (HTTP %lld).</source>
        <translation>The transcription service failed (HTTP %lld).</translation>
    </message>
    <message id="error.audio_device_busy">
        <source>The microphone is in use by another application.</source>
        <translation>The microphone is in use by another application.</translation>
    </message>
    <message id="error.generic">
        <source>Something went wrong. Please try again.</source>
        <translation>Something went wrong. Please try again.</translation>
    </message>
    <message id="notice.still_processing">
        <source>Still working on the last dictation</source>
        <translation>Still working on the last dictation</translation>
    </message>
    <message id="notice.too_short">
        <source>Hold the key a little longer to dictate</source>
        <translation>Hold the key a little longer to dictate</translation>
    </message>
    <message id="error.api_key_missing">
        <source>Add your Groq API key in Settings</source>
        <translation>Add your Groq API key in Settings</translation>
    </message>
    <message id="error.model_not_downloaded">
        <source>Download a local model in Settings</source>
        <translation>Download a local model in Settings</translation>
    </message>
    <message id="error.mic_permission_denied">
        <source>Microphone access is not allowed</source>
        <translation>Microphone access is not allowed</translation>
    </message>
    <message id="error.no_audio_data">
        <source>No audio was recorded</source>
        <translation>No audio was recorded</translation>
    </message>
    <message id="error.mic_silent">
        <source>The recording was silent. Is the microphone muted?</source>
        <translation>The recording was silent. Is the microphone muted?</translation>
    </message>
    <message id="error.transcription_timeout" numerus="yes">
        <source>The transcription service did not answer within %n seconds.</source>
        <translation>
            <numerusform>The transcription service did not answer within %n second.</numerusform>
            <numerusform>The transcription service did not answer within %n seconds.</numerusform>
        </translation>
    </message>
    <message id="error.accessibility_paste">
        <source>The text is on the clipboard: paste it with Ctrl+V</source>
        <translation>The text is on the clipboard: paste it with Ctrl+V</translation>
    </message>
    <message id="status.idle">
        <source>Ready</source>
        <translation>Ready</translation>
    </message>
    <message id="status.recording">
        <source>Recording…</source>
        <translation>Recording…</translation>
    </message>
    <message id="status.processing">
        <source>Transcribing…</source>
        <translation>Transcribing…</translation>
    </message>
    <message id="status.completed">
        <source>Done</source>
        <translation>Done</translation>
    </message>
    <message id="status.error %1">
        <source>Error: %1</source>
        <translation>Error: %1</translation>
    </message>
    <message id="status.offline">
        <source>Offline</source>
        <translation>Offline</translation>
    </message>
    <message id="menu.open_settings">
        <source>Open Settings</source>
        <translation>Open Settings</translation>
    </message>
    <message id="menu.accessibility_required">
        <source>Pasting into other apps is not available</source>
        <translation>Pasting into other apps is not available</translation>
    </message>
    <message id="menu.restart_after_permission">
        <source>Restart velory after allowing it</source>
        <translation>Restart velory after allowing it</translation>
    </message>
    <message id="menu.hold_to_record %1">
        <source>Hold %1 to record</source>
        <translation>Hold %1 to record</translation>
    </message>
    <message id="hotkey.right_cmd">
        <source>right Super</source>
        <translation>right Super</translation>
    </message>
    <message id="hotkey.right_cmd_or %1">
        <source>right Super or %1</source>
        <translation>right Super or %1</translation>
    </message>
    <message id="menu.last_transcription">
        <source>Last transcription</source>
        <translation>Last transcription</translation>
    </message>
    <message id="menu.duration_seconds %.1f">
        <source>%.1fs</source>
        <translation>%.1fs</translation>
    </message>
    <message id="menu.paste_hint">
        <source>Copied to the clipboard: paste it with Ctrl+V</source>
        <translation>Copied to the clipboard: paste it with Ctrl+V</translation>
    </message>
    <message id="menu.monologue_mode">
        <source>Monologue</source>
        <translation>Monologue</translation>
    </message>
    <message id="menu.meeting_mode">
        <source>Meeting</source>
        <translation>Meeting</translation>
    </message>
    <message id="menu.show_history">
        <source>History</source>
        <translation>History</translation>
    </message>
    <message id="menu.settings">
        <source>Settings…</source>
        <translation>Settings…</translation>
    </message>
    <message id="menu.check_updates">
        <source>Check for Updates…</source>
        <translation>Check for Updates…</translation>
    </message>
    <message id="updates.package_manager">
        <source>Updates for velory come from your system's package manager.</source>
        <translation>Updates for velory come from your system's package manager.</translation>
    </message>
    <message id="setup.window_title">
        <source>velory Setup</source>
        <translation>velory Setup</translation>
    </message>
    <message id="settings.window_title">
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message id="monologue.window_title">
        <source>Monologue</source>
        <translation>Monologue</translation>
    </message>
    <message id="meeting.window_title">
        <source>Meeting</source>
        <translation>Meeting</translation>
    </message>
    <message id="history.window_title">
        <source>History</source>
        <translation>History</translation>
    </message>
    <message id="translation.off">
        <source>Translation off</source>
        <translation>Translation off</translation>
    </message>
    <message id="translation.translate_to %@">
        <source>Translate to %1</source>
        <translation>Translate to %1</translation>
    </message>
    <message id="translation.download_required">
        <source>download required</source>
        <translation>download required</translation>
    </message>
    <message id="translation.unsupported">
        <source>not supported</source>
        <translation>not supported</translation>
    </message>
    <message id="translation.start_failed">
        <source>Translation could not start. Check that the languages are installed.</source>
        <translation>Translation could not start. Check that the languages are installed.</translation>
    </message>
    <message id="translation.failed">
        <source>Translation stopped after repeated failures. Choose the language again to retry.</source>
        <translation>Translation stopped after repeated failures. Choose the language again to retry.</translation>
    </message>
    <message id="translation.open_settings">
        <source>Language Settings…</source>
        <translation>Language Settings…</translation>
    </message>
    <message id="error.no_sound_server">
        <source>No sound server is running or reachable. Start the sound service (PulseAudio or PipeWire) and try again.</source>
        <translation>No sound server is running or reachable. Start the sound service (PulseAudio or PipeWire) and try again.</translation>
    </message>
    <message id="session.audio_lost">
        <source>Audio lost, reconnecting…</source>
        <translation>Audio lost, reconnecting…</translation>
    </message>
    <message id="session.audio_gave_up">
        <source>The sound server did not come back within 30 seconds, so the session was stopped. Everything recorded before the sound was lost has been kept.</source>
        <translation>The sound server did not come back within 30 seconds, so the session was stopped. Everything recorded before the sound was lost has been kept.</translation>
    </message>
    <message id="error.service_unreachable">
        <source>The transcription service could not be reached. Check the network connection.</source>
        <translation>The transcription service could not be reached. Check the network connection.</translation>
    </message>
    <message id="error.service_not_responding">
        <source>The transcription service stopped responding.</source>
        <translation>The transcription service stopped responding.</translation>
    </message>
    <message id="error.connection_lost">
        <source>The connection to the transcription service broke off.</source>
        <translation>The connection to the transcription service broke off.</translation>
    </message>
    <message id="menu.recording_kept">
        <source>The recording was kept. Transcribe it again?</source>
        <translation>The recording was kept. Transcribe it again?</translation>
    </message>
    <message id="menu.retry">
        <source>Retry</source>
        <translation>Retry</translation>
    </message>
</context>
</TS>
