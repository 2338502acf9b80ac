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
</context>
</TS>
