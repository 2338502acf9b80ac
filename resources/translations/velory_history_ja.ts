<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name></name>
    <message id="history.tab.transcript">
        <source>Dictation</source>
        <translation>音声入力</translation>
    </message>
    <message id="history.tab.meeting">
        <source>Meetings</source>
        <translation>ミーティング</translation>
    </message>
    <message id="history.tab.monologue">
        <source>Monologues</source>
        <translation>モノローグ</translation>
    </message>
    <message id="history.search_placeholder">
        <source>Search</source>
        <translation>検索</translation>
    </message>
    <message id="history.delete_all_tooltip">
        <source>Delete all</source>
        <translation>すべて削除</translation>
    </message>
    <message id="history.empty">
        <source>No transcripts yet</source>
        <translation>まだ文字起こしはありません</translation>
    </message>
    <message id="history.search_empty">
        <source>No results</source>
        <translation>一致する項目はありません</translation>
    </message>
    <message id="history.meeting_empty">
        <source>No meetings yet</source>
        <translation>まだミーティングはありません</translation>
    </message>
    <message id="history.monologue_empty">
        <source>No monologues yet</source>
        <translation>まだモノローグはありません</translation>
    </message>
    <message id="history.delete_all_title">
        <source>Delete everything in this tab?</source>
        <translation>このタブの項目をすべて削除しますか？</translation>
    </message>
    <message id="history.delete_all_message">
        <source>Every item of this tab is deleted, including those the search hides. This cannot be undone.</source>
        <translation>このタブのすべての項目が、検索で隠れているものも含めて削除されます。元に戻すことはできません。</translation>
    </message>
    <message id="history.delete_button">
        <source>Delete</source>
        <translation>削除</translation>
    </message>
    <message id="history.cancel_button">
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
    <message id="history.delete_session_title">
        <source>Delete this session?</source>
        <translation>このセッションを削除しますか？</translation>
    </message>
    <message id="history.delete_session_message %@">
        <source>“%@” and all its segments will be deleted. This cannot be undone.</source>
        <translation>「%@」とそのすべてのセグメントが削除されます。元に戻すことはできません。</translation>
    </message>
    <message id="history.copy_all_text">
        <source>Copy all text</source>
        <translation>すべてのテキストをコピー</translation>
    </message>
    <message id="meeting.segment_count %lld" numerus="yes">
        <source>%n segments</source>
        <translation>
            <numerusform>%n 件のセグメント</numerusform>
        </translation>
    </message>
    <message id="meeting.load_error">
        <source>The sessions could not be loaded.</source>
        <translation>セッションを読み込めませんでした。</translation>
    </message>
    <message id="meeting.untitled">
        <source>Untitled</source>
        <translation>無題</translation>
    </message>
    <message id="meeting.select_session">
        <source>Select a session</source>
        <translation>セッションを選択してください</translation>
    </message>
</context>
</TS>
