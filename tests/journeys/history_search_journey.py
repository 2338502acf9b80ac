#!/usr/bin/python3
"""Searching the history: a dictation of three bullet lines (what the bullets correction mode
produces) is found by a word of its middle line; deleting another hit of the search keeps the
search, so the list still holds only what matches the query."""

from harness import Journey, main, waiting

BULLETS = "- Buy milk and bread\n- Call the plumber about the boiler\n- Book the dentist for Friday"
OTHER_HIT = "Ask the plumber for a quote on the kitchen sink."
NO_HIT = "Lunch with the design team at noon."


class HistorySearch(Journey):
    def click_delete_of(self, row):
        """The row's trash icon, drawn at the right end of its caption line with no accessible
        object of its own: 16 pixels in from the row's right edge, 8 up from its bottom."""
        extents = row.queryComponent().getExtents(self.ui.pyatspi.DESKTOP_COORDS)
        self.screen.click_at(extents.x + extents.width - 16 - 9, extents.y + extents.height - 8 - 9)

    def dictations_listed(self, history):
        """The dictations the list shows (its day headers are rows too)."""
        texts = [self.ui.text(row) for row in self.ui.find_all(role="list item", within=history)]
        return [text for text in texts if text in (BULLETS, OTHER_HIT, NO_HIT)]

    def test_a_middle_line_is_found_and_a_delete_keeps_the_search(self):
        self.velory.set_up_for_cloud()
        self.service.answer_transcriptions(BULLETS, OTHER_HIT, NO_HIT)
        self.start_velory()
        target = self.paste_target()
        spoken = self.say("note", "Here is what I have to do today.")
        for count, text in enumerate((BULLETS, OTHER_HIT, NO_HIT), start=1):
            self.dictate(spoken)
            target.wait_for_text(lambda pasted: text in pasted, f"dictation {count} pasted")
            waiting.until(lambda: self.velory.query('SELECT count(*) FROM "transcripts"') == [(count,)], 60,
                          f"dictation {count} saved")

        self.ui.click_button("History", within=self.open_popover())
        history = self.ui.window("History")
        self.ui.wait_gone("the popover to close as the window opens", role="push button", name="Quit velory")
        self.ui.wait_for("the list of dictations", role="list item", contains=NO_HIT, within=history)
        search = self.ui.wait_for("the search field", role="text", name="Search", within=history)
        self.ui.type_into(search, "plumber")
        self.ui.wait_gone("the dictation without the word to leave the list", role="list item", contains=NO_HIT,
                          within=history)
        bullets = self.ui.wait_for("the bullet dictation found by its middle line", role="list item",
                                   contains="Call the plumber", within=history)
        self.assertEqual(self.ui.text(bullets), BULLETS, "the row is the whole bullet dictation, its lines kept")
        other = self.ui.wait_for("the other hit", role="list item", contains=OTHER_HIT, within=history)

        self.click_delete_of(other)
        waiting.until(lambda: self.velory.query('SELECT count(*) FROM "transcripts"') == [(2,)], 60,
                      "the deleted hit gone from the database")
        self.ui.wait_gone("the deleted hit to leave the list", role="list item", contains=OTHER_HIT,
                          within=history)
        self.assertEqual(self.ui.text(search), "plumber", "the search field still holds the query")
        self.assertEqual(self.dictations_listed(history), [BULLETS], "the list still holds only the search's hits")


if __name__ == "__main__":
    main()
