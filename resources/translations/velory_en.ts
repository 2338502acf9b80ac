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
    <message id="error.transcription_timeout">
        <source>Transcription took too long</source>
        <translation>Transcription took too long</translation>
    </message>
    <message id="error.generic">
        <source>Something went wrong. Please try again</source>
        <translation>Something went wrong. Please try again</translation>
    </message>
    <message id="error.accessibility_paste">
        <source>The text is on the clipboard: paste it with Ctrl+V</source>
        <translation>The text is on the clipboard: paste it with Ctrl+V</translation>
    </message>
</context>
</TS>
