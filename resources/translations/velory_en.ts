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
</context>
</TS>
