/*
 * The floor under the grader's figures in tests/benchmark.py: the same
 * runs started as cheaply as a program can start them, so that what the
 * grader spends beyond this is its own.  Each run gets a fresh folder
 * with its files, is started with posix_spawn in that folder, with a
 * pipe for standard input (its input written, then closed) and one for
 * standard output (read to its end and dropped), standard error on
 * /dev/null; then it is reaped and its folder removed.  JOBS runs are
 * under way at once.  No limit, no sandbox, no check of the output.
 *
 *   floor LIST BASE JOBS
 *
 * LIST holds the runs one after the other, each
 *
 *   R PATHLEN INLEN NFILES\n PATH INPUT
 *
 * followed by NFILES entries "NAMELEN DATALEN\n NAME DATA", a DATALEN of
 * -1 making a folder of that name instead of a file.  The run folders are
 * made in BASE.  It prints how many runs it made, how many ended other
 * than with status 0, and the bytes of output they gave.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

struct entry {
	const char *name;
	size_t name_len;
	const char *data;
	long data_len; /* -1: a folder */
};

struct run {
	const char *path;
	size_t path_len;
	const char *input;
	size_t input_len;
	struct entry *entries;
	long count;
};

/* A run under way. */
struct slot {
	pid_t pid;
	int in;  /* our end of its standard input, -1 once closed */
	int out; /* our end of its standard output, -1 at its end */
	size_t written;
	struct run *run;
	char folder[4096];
};

static long output_bytes, failed;

static void die(const char *what)
{
	fprintf(stderr, "floor: %s: %s\n", what, strerror(errno));
	exit(2);
}

static char *text(const char *start, size_t length)
{
	char *copy = malloc(length + 1);
	if (!copy)
		die("malloc");
	memcpy(copy, start, length);
	copy[length] = '\0';
	return copy;
}

static char *slurp(const char *path, size_t *size)
{
	FILE *f = fopen(path, "rb");
	if (!f)
		die(path);
	size_t room = 1 << 20, used = 0;
	char *data = malloc(room);
	for (;;) {
		if (!data)
			die("malloc");
		used += fread(data + used, 1, room - used, f);
		if (used < room)
			break;
		room *= 2;
		data = realloc(data, room);
	}
	fclose(f);
	*size = used;
	return data;
}

/* Reads the list; returns the runs and their number in *count. */
static struct run *parse(char *data, size_t size, long *count)
{
	long room = 1024, n = 0;
	struct run *runs = malloc(room * sizeof *runs);
	char *at = data, *end = data + size;
	while (at < end) {
		if (!runs)
			die("malloc");
		struct run *r = &runs[n];
		long files;
		int used;
		if (sscanf(at, "R %zu %zu %ld\n%n", &r->path_len, &r->input_len,
			   &files, &used) != 3) {
			fprintf(stderr, "floor: the list is not in its format\n");
			exit(2);
		}
		at += used;
		r->path = text(at, r->path_len);
		at += r->path_len;
		r->input = at;
		at += r->input_len;
		r->count = files;
		r->entries = calloc(files ? files : 1, sizeof *r->entries);
		for (long k = 0; k < files; k++) {
			struct entry *e = &r->entries[k];
			if (sscanf(at, "%zu %ld\n%n", &e->name_len, &e->data_len,
				   &used) != 2) {
				fprintf(stderr, "floor: a file's entry is not in "
						"its format\n");
				exit(2);
			}
			at += used;
			e->name = text(at, e->name_len);
			at += e->name_len;
			e->data = at;
			if (e->data_len > 0)
				at += e->data_len;
		}
		if (++n == room) {
			room *= 2;
			runs = realloc(runs, room * sizeof *runs);
		}
	}
	*count = n;
	return runs;
}

static void put_file(const char *folder, struct entry *e)
{
	char path[8192];
	snprintf(path, sizeof path, "%s/%s", folder, e->name);
	if (e->data_len < 0) {
		if (mkdir(path, 0700) != 0)
			die(path);
		return;
	}
	int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if (fd < 0)
		die(path);
	for (long done = 0; done < e->data_len;) {
		ssize_t k = write(fd, e->data + done, e->data_len - done);
		if (k < 0)
			die(path);
		done += k;
	}
	close(fd);
}

static void start(struct slot *s, struct run *r, const char *base, long id,
		  posix_spawnattr_t *attr)
{
	snprintf(s->folder, sizeof s->folder, "%s/run-%ld", base, id);
	if (mkdir(s->folder, 0700) != 0)
		die(s->folder);
	for (long k = 0; k < r->count; k++)
		put_file(s->folder, &r->entries[k]);
	int in[2], out[2];
	if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
		die("pipe2");
	posix_spawn_file_actions_t acts;
	posix_spawn_file_actions_init(&acts);
	posix_spawn_file_actions_adddup2(&acts, in[0], 0);
	posix_spawn_file_actions_adddup2(&acts, out[1], 1);
	posix_spawn_file_actions_addopen(&acts, 2, "/dev/null", O_WRONLY, 0);
	posix_spawn_file_actions_addchdir_np(&acts, s->folder);
	char *argv[] = {(char *)r->path, NULL};
	int error = posix_spawn(&s->pid, r->path, &acts, attr, argv, environ);
	posix_spawn_file_actions_destroy(&acts);
	if (error != 0) {
		errno = error;
		die(r->path);
	}
	close(in[0]);
	close(out[1]);
	s->in = in[1];
	s->out = out[0];
	fcntl(s->in, F_SETFL, O_NONBLOCK);
	s->written = 0;
	s->run = r;
	if (r->input_len == 0) {
		close(s->in);
		s->in = -1;
	}
}

static int remove_one(const char *path, const struct stat *st, int kind,
		      struct FTW *where)
{
	(void)st;
	(void)where;
	return kind == FTW_DP ? rmdir(path) : unlink(path);
}

/* The run's output is at its end: reaps it and removes its folder. */
static void finish(struct slot *s)
{
	int status;
	if (s->in >= 0)
		close(s->in);
	s->in = -1;
	while (waitpid(s->pid, &status, 0) < 0)
		if (errno != EINTR)
			die("waitpid");
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
		failed++;
	if (nftw(s->folder, remove_one, 16, FTW_DEPTH | FTW_PHYS) != 0)
		die(s->folder);
	s->pid = 0;
}

/* Writes what a run's input can take now, and reads its output. */
static void step(struct slot *s, short in_events, short out_events)
{
	static char drop[65536];
	if (s->in >= 0 && (in_events & (POLLOUT | POLLERR | POLLHUP))) {
		struct run *r = s->run;
		ssize_t k = write(s->in, r->input + s->written,
				  r->input_len - s->written);
		if (k > 0)
			s->written += k;
		/* All written, or the program no longer reads. */
		if (s->written == r->input_len || (k < 0 && errno == EPIPE)) {
			close(s->in);
			s->in = -1;
		}
	}
	if (out_events & (POLLIN | POLLERR | POLLHUP)) {
		ssize_t k = read(s->out, drop, sizeof drop);
		if (k > 0) {
			output_bytes += k;
		} else if (k == 0 || errno != EINTR) {
			close(s->out);
			s->out = -1;
			finish(s);
		}
	}
}

int main(int argc, char **argv)
{
	if (argc != 4) {
		fprintf(stderr, "usage: floor LIST BASE JOBS\n");
		return 2;
	}
	long jobs = atol(argv[3]);
	if (jobs < 1 || jobs > 1024) {
		fprintf(stderr, "floor: JOBS must be from 1 to 1024\n");
		return 2;
	}
	size_t size;
	char *data = slurp(argv[1], &size);
	long count;
	struct run *runs = parse(data, size, &count);

	/* A program whose reader has gone must not end this one; the runs
	 * get SIGPIPE as it was. */
	signal(SIGPIPE, SIG_IGN);
	posix_spawnattr_t attr;
	posix_spawnattr_init(&attr);
	sigset_t defaults;
	sigemptyset(&defaults);
	sigaddset(&defaults, SIGPIPE);
	posix_spawnattr_setsigdefault(&attr, &defaults);
	posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

	struct slot *slots = calloc(jobs, sizeof *slots);
	struct pollfd *fds = calloc(2 * jobs, sizeof *fds);
	if (!slots || !fds)
		die("calloc");
	long next = 0, done = 0;
	while (done < count) {
		for (long j = 0; j < jobs && next < count; j++)
			if (slots[j].pid == 0) {
				start(&slots[j], &runs[next], argv[2], next, &attr);
				next++;
			}
		for (long j = 0; j < jobs; j++) {
			struct slot *s = &slots[j];
			fds[2 * j] = (struct pollfd){s->pid ? s->in : -1, POLLOUT, 0};
			fds[2 * j + 1] =
			    (struct pollfd){s->pid ? s->out : -1, POLLIN, 0};
		}
		if (poll(fds, 2 * jobs, -1) < 0) {
			if (errno == EINTR)
				continue;
			die("poll");
		}
		for (long j = 0; j < jobs; j++) {
			if (slots[j].pid == 0)
				continue;
			step(&slots[j], fds[2 * j].revents,
			     fds[2 * j + 1].revents);
			if (slots[j].pid == 0)
				done++;
		}
	}
	printf("%ld runs, %ld ended otherwise than with status 0, %ld bytes "
	       "of output\n",
	       count, failed, output_bytes);
	return 0;
}
