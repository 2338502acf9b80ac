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
</context>
</TS>
