<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name></name>
    <message id="engine.apple_native">
        <source>Live transcription on this computer</source>
        <translation>このコンピューター上のライブ文字起こし</translation>
    </message>
    <message id="menu.quit">
        <source>Quit velory</source>
        <translation>velory を終了</translation>
    </message>
    <message id="general.mode_proxy">
        <source>velory Service</source>
        <translation>velory サービス</translation>
    </message>
    <message id="general.mode_cloud">
        <source>Cloud (your own API key)</source>
        <translation>クラウド（自分の API キー）</translation>
    </message>
    <message id="general.mode_local">
        <source>On this computer</source>
        <translation>このコンピュータ上</translation>
    </message>
</context>
</TS>
