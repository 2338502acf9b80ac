<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name></name>
    <message id="meeting.title">
        <source>Meeting</source>
        <translation>ミーティング</translation>
    </message>
    <message id="meeting.start">
        <source>Start</source>
        <translation>開始</translation>
    </message>
    <message id="meeting.stop">
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message id="meeting.pause">
        <source>Pause</source>
        <translation>一時停止</translation>
    </message>
    <message id="meeting.resume">
        <source>Resume</source>
        <translation>再開</translation>
    </message>
    <message id="meeting.export">
        <source>Export</source>
        <translation>書き出し</translation>
    </message>
    <message id="meeting.finish_now">
        <source>Finish now</source>
        <translation>今すぐ終了</translation>
    </message>
    <message id="meeting.preparing">
        <source>Preparing…</source>
        <translation>準備中…</translation>
    </message>
    <message id="meeting.stopping">
        <source>Finishing…</source>
        <translation>終了処理中…</translation>
    </message>
    <message id="meeting.stopping_remaining %lld" numerus="yes">
        <source>Transcribing the last %n chunks…</source>
        <translation>
            <numerusform>残り %n 個のチャンクを文字起こし中…</numerusform>
        </translation>
    </message>
    <message id="meeting.speaker_you">
        <source>You</source>
        <translation>自分</translation>
    </message>
    <message id="meeting.speaker_remote">
        <source>Remote</source>
        <translation>相手</translation>
    </message>
    <message id="meeting.recording_indicator">
        <source>REC</source>
        <translation>録音中</translation>
    </message>
    <message id="meeting.paused">
        <source>Paused</source>
        <translation>一時停止中</translation>
    </message>
    <message id="meeting.transcribing">
        <source>Transcribing…</source>
        <translation>文字起こし中…</translation>
    </message>
    <message id="meeting.empty_state">
        <source>Press Start to record your microphone and the computer's audio.
The transcript appears here as the meeting goes on.</source>
        <translation>「開始」を押すと、マイクとコンピューターの音声を録音します。
ミーティング中の文字起こしがここに表示されます。</translation>
    </message>
    <message id="meeting.save_error">
        <source>The meeting could not be saved.</source>
        <translation>ミーティングを保存できませんでした。</translation>
    </message>
    <message id="meeting.consent_title">
        <source>Recording a meeting</source>
        <translation>ミーティングの録音</translation>
    </message>
    <message id="meeting.consent_message">
        <source>velory records your microphone and all audio your computer plays, and sends it for transcription. Make sure everyone in the meeting agrees to being recorded.</source>
        <translation>velory はマイクとコンピューターで再生されるすべての音声を録音し、文字起こしのために送信します。ミーティングの参加者全員が録音に同意していることを確認してください。</translation>
    </message>
    <message id="meeting.consent_confirm">
        <source>I Understand, Start</source>
        <translation>了解して開始</translation>
    </message>
    <message id="common.cancel">
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message id="correction.correct_and_save">
        <source>Correct &amp; Save</source>
        <translation>補正して保存</translation>
    </message>
    <message id="correction.correcting">
        <source>Correcting…</source>
        <translation>補正中…</translation>
    </message>
    <message id="engine.whisper">
        <source>Whisper (chunked)</source>
        <translation>Whisper（チャンク）</translation>
    </message>
    <message id="engine.requires_macos26">
        <source>not available on this desktop</source>
        <translation>このデスクトップでは使用できません</translation>
    </message>
    <message id="engine.asset_not_installed">
        <source>speech model not installed</source>
        <translation>音声モデルが未インストール</translation>
    </message>
    <message id="engine.offline_no_model">
        <source>offline and no local model</source>
        <translation>オフラインでローカルモデルなし</translation>
    </message>
    <message id="engine.language_auto">
        <source>Automatic</source>
        <translation>自動</translation>
    </message>
    <message id="error.local_model_not_ready">
        <source>The local model is not ready. Download it in Settings, or choose another transcription mode.</source>
        <translation>ローカルモデルの準備ができていません。設定でダウンロードするか、別の文字起こしモードを選んでください。</translation>
    </message>
    <message id="error.screen_permission_required">
        <source>velory may not record the computer's audio. Allow it, then start again.</source>
        <translation>velory はコンピューターの音声を録音できません。許可してから、もう一度開始してください。</translation>
    </message>
    <message id="export.plain_text_filter">
        <source>Plain text (*.txt)</source>
        <translation>プレーンテキスト (*.txt)</translation>
    </message>
    <message id="meeting.saved_without_speakers_model">
        <source>The meeting was saved without speaker labels: the voice model that tells speakers apart could not be loaded.</source>
        <translation>話者ラベルなしでミーティングを保存しました。話者を聞き分ける音声モデルを読み込めませんでした。</translation>
    </message>
    <message id="meeting.saved_without_speakers_failed">
        <source>The meeting was saved without speaker labels: telling the speakers apart failed.</source>
        <translation>話者ラベルなしでミーティングを保存しました。話者の聞き分けに失敗しました。</translation>
    </message>
</context>
</TS>
