"""Fits side by side in Python threads, and a fit interrupted by Ctrl-C."""
import _thread
import os
import signal
import threading
import time

import pytest

import vrfbfit
from conftest import EXAMPLES, without_timings


def test_two_fits_at_once_give_their_results_unchanged(basic):
    noiseless = vrfbfit.Experiment.from_folder(str(EXAMPLES / "noiseless"))
    experiments = [basic, noiseless]
    alone = [without_timings(vrfbfit.fit(e, threads=3).to_dict()) for e in experiments]

    together = [None, None]
    start = threading.Barrier(2)

    def fit(k):
        start.wait()
        together[k] = without_timings(vrfbfit.fit(experiments[k], threads=3).to_dict())

    threads = [threading.Thread(target=fit, args=(k,)) for k in range(2)]
    for t in threads:
        t.start()
    # The fits leave the interpreter free while they compute.
    turns = 0
    while any(t.is_alive() for t in threads):
        turns += 1
        time.sleep(0.001)
    for t in threads:
        t.join()
    assert turns > 100
    assert together == alone


def interrupt_main():
    _thread.interrupt_main()


def send_sigint():
    os.kill(os.getpid(), signal.SIGINT)


@pytest.mark.parametrize("interrupt", [interrupt_main, send_sigint], ids=lambda f: f.__name__)
def test_ctrl_c_stops_a_fit_at_once(interrupt, basic):
    reference = vrfbfit.fit(basic, method="sqp", uncertainty=False)
    interrupted = []

    def press():
        time.sleep(0.3)
        interrupted.append(time.monotonic())
        interrupt()

    presser = threading.Thread(target=press)
    presser.start()
    # Twenty-one least-squares fits on two threads: several seconds.
    with pytest.raises(KeyboardInterrupt):
        vrfbfit.fit(basic, multistart=20, threads=2)
    stopped = time.monotonic()
    presser.join()
    assert stopped - interrupted[0] < 1.0
    # Nothing of the stopped run stays behind.
    again = vrfbfit.fit(basic, method="sqp", uncertainty=False)
    assert without_timings(again.to_dict()) == without_timings(reference.to_dict())
