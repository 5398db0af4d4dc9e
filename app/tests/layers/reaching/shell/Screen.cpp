// A screen that stops the mixer by asking the controller for its engine: the check must report it.

void Screen::activated() {
    controller_.engine().stopPlayback();
}
